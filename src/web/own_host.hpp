// The names under which this server is its own site. A browser that reaches it under any other
// name came through a name someone else controls (a DNS-rebinding page) or a proxy that nobody
// told the pool about.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "web/http.hpp"

namespace kp::web {

// The host of a Host header value or an authority: lower case, without port, brackets or a
// final dot ("[::1]:5000" -> "::1", "Pool.Example.:80" -> "pool.example").
std::string host_part(std::string_view authority);

// True when the Host header value names this machine: localhost, a loopback address, the host
// name (also with ".local"), or an address of one of its network interfaces; any port.
bool names_this_machine(std::string_view host_header);

// The host names this pool answers under, as far as a request shows: the one the browser used,
// the network address the invitation shows and the site address of the reminder mails. A logo
// address on one of them is refused (storage::valid_logo_address).
std::vector<std::string> pool_hosts(const Request& req);

// The stored logo address as a page may show it: empty when it is no picture or an address of the
// pool itself (a value stored before those were refused), since every visitor's browser fetches
// it with its own cookies.
std::string logo_to_show(const Request& req, const std::string& stored);

}  // namespace kp::web
