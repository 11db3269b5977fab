// The choice of the machine's address on the local network from the system's interface list.
#include <gtest/gtest.h>

#include "host/platform.hpp"

namespace {

using kp::host::InterfaceAddress;
using kp::host::pick_lan_address;

// Each row gives the interface list, the name of the default route's interface ("" for none) and
// the address that must be chosen.
TEST(LanAddress, TheDefaultRouteWinsThenPrivateAddressesAndNeverLoopbackOrLinkLocal) {
    // The two flags are up and loopback, in that order, so wifi_down below differs from wifi in
    // the first flag alone.
    const InterfaceAddress lo{"lo", "127.0.0.1", true, true};
    const InterfaceAddress docker{"docker0", "172.17.0.1", true, false};
    const InterfaceAddress wifi{"wlan0", "192.168.1.20", true, false};
    const InterfaceAddress wifi_down{"wlan0", "192.168.1.20", false, false};
    const InterfaceAddress public_ip{"eth1", "203.0.113.9", true, false};
    const InterfaceAddress link_local{"eth2", "169.254.10.1", true, false};
    struct Case {
        const char* name;
        std::vector<InterfaceAddress> addresses;
        const char* route;
        const char* lan;
    };
    // In the first row docker0 is private and comes earlier, but the route names wlan0. In the
    // fourth wlan0 is down, so its route no longer counts and docker0's private address is taken.
    // In the fifth even the default route does not make a link-local address acceptable.
    const Case cases[] = {
        {"the default route's interface, also after another private one", {lo, docker, wifi}, "wlan0", "192.168.1.20"},
        {"without a default route the first private address", {lo, public_ip, wifi}, "", "192.168.1.20"},
        {"a public address when there is no private one", {lo, link_local, public_ip}, "", "203.0.113.9"},
        {"an interface that is down is passed over", {lo, wifi_down, docker}, "wlan0", "172.17.0.1"},
        {"only loopback and link-local: none", {lo, link_local}, "eth2", ""},
        {"no interfaces", {}, "", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(pick_lan_address(c.addresses, c.route), c.lan) << c.name;
}

}  // namespace
