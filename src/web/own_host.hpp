// The names under which this server is its own site. A browser that reaches it under any other
// name came through a name someone else controls (a DNS-rebinding page) or a proxy that nobody
// told the pool about.
#pragma once
#include <string>
#include <string_view>

namespace kp::web {

// The host of a Host header value or an authority: lower case, without port, brackets or a
// final dot ("[::1]:5000" -> "::1", "Pool.Example.:80" -> "pool.example").
std::string host_part(std::string_view authority);

// True when the Host header value names this machine: localhost, a loopback address, the host
// name (also with ".local"), or an address of one of its network interfaces; any port.
bool names_this_machine(std::string_view host_header);

}  // namespace kp::web
