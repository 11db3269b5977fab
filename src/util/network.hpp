// The machine's network as the system shows it: addresses in text and bytes, the interfaces and
// their addresses, the host name, and what a connected socket still holds unsent.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kp::net {

using Ipv4 = std::array<unsigned char, 4>;
using Ipv6 = std::array<unsigned char, 16>;

// The bytes of a dotted quad or of an IPv6 address in text; absent when it is none.
std::optional<Ipv4> parse_ipv4(const std::string& text);
std::optional<Ipv6> parse_ipv6(const std::string& text);
std::string format(const Ipv4& address);
std::string format(const Ipv6& address);  // the shortest form ("fd00::5")

// One address of a network interface, as the system lists them.
struct InterfaceAddress {
    std::string name;     // the interface's name
    std::string address;  // IPv4 dotted quad or IPv6 text
    bool up = false, loopback = false;
};
// Every IPv4 and IPv6 address of every interface; asked afresh on each call, since the machine
// may change networks while it runs.
std::vector<InterfaceAddress> interface_addresses();
// The name of the interface that carries the default route with the lowest metric; empty when
// there is none.
std::string default_route_interface();

// The machine's own name ("pc-kantoor"); empty when the system does not say.
std::string host_name();

// A socket as the system's own handle (a descriptor, or a SOCKET on Windows).
using SocketHandle = std::uintptr_t;
// Before the bind of a listening socket: a restart may take the port again at once, while the
// last run's connections still wait out their close, but no other program's socket may share
// it (Windows' SO_REUSEADDR would let two sockets listen on one port; it takes
// SO_EXCLUSIVEADDRUSE instead). False when the system refuses.
bool prepare_listener(SocketHandle socket);
// Keeps at most `bytes` of an answer unsent in the system's buffers, where the system allows it.
void limit_unsent(SocketHandle socket, int bytes);
// Bytes written to the socket that the peer has not acknowledged yet; 0 where the system does
// not tell.
long long unsent_bytes(SocketHandle socket);

}  // namespace kp::net
