/*
 * Picks the machine's LAN address in up to three passes over the interface list, each with a
 * weaker preference than the last; every candidate must pass the same reachability test, and
 * within a pass the first match wins.
 */
#include "host/platform.hpp"

namespace kp::host {

namespace {

// The first two octets of a dotted quad; {-1, -1} when it is none.
std::pair<int, int> leading_octets(const std::string& address) {
    const auto a = net::parse_ipv4(address);
    if (!a) return {-1, -1};
    return {(*a)[0], (*a)[1]};
}

bool is_private(const std::string& address) {
    const auto [a, b] = leading_octets(address);
    return a == 10 || (a == 172 && b >= 16 && b <= 31) || (a == 192 && b == 168);
}

bool is_reachable_from_others(const InterfaceAddress& i) {
    const auto [a, b] = leading_octets(i.address);
    // The test a > 0 drops 0.x.x.x and also text that is no dotted quad, whose octets arrive as
    // -1.
    return i.up && !i.loopback && a > 0 && a != 127 && !(a == 169 && b == 254);
}

}  // namespace

std::string pick_lan_address(const std::vector<InterfaceAddress>& addresses, const std::string& default_route_interface) {
    // An empty route name skips this pass, so it can't match an interface whose name is empty too.
    for (const auto& i : addresses)
        if (is_reachable_from_others(i) && !default_route_interface.empty() && i.name == default_route_interface)
            return i.address;
    for (const auto& i : addresses)
        if (is_reachable_from_others(i) && is_private(i.address)) return i.address;
    for (const auto& i : addresses)
        if (is_reachable_from_others(i)) return i.address;
    return "";
}

std::string lan_address() { return pick_lan_address(net::interface_addresses(), net::default_route_interface()); }

}  // namespace kp::host
