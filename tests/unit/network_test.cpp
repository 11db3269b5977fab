// Addresses between text and bytes and the machine's own interfaces, as each system's calls give
// them.
#include <gtest/gtest.h>

#include <algorithm>

#include "util/network.hpp"
#include "web/own_host.hpp"

namespace {

using namespace kp;

// The table feeds the IPv6 parser and formats the bytes again: capitals become small letters, a
// run of zero groups shrinks to "::", and an address that maps an IPv4 one keeps its dotted tail.
TEST(Addresses, TextAndBytesRoundTripInTheShortestFormAndNonsenseIsRefused) {
    const std::pair<const char*, const char*> v6[] = {
        {"fd00::5", "fd00::5"},
        {"2001:DB8:0:0:0:0:0:1", "2001:db8::1"},
        {"::1", "::1"},
        {"::ffff:192.0.2.7", "::ffff:192.0.2.7"},
    };
    for (const auto& [text, shortest] : v6) {
        const auto bytes = net::parse_ipv6(text);
        // Stops the test here on a failed parse, because the next line dereferences the result.
        ASSERT_TRUE(bytes) << text;
        EXPECT_EQ(net::format(*bytes), shortest) << text;
    }
    const auto v4 = net::parse_ipv4("192.168.1.20");
    ASSERT_TRUE(v4);
    EXPECT_EQ(*v4, (net::Ipv4{192, 168, 1, 20}));
    EXPECT_EQ(net::format(*v4), "192.168.1.20");
    // Both parsers must refuse each string: among them an address with three parts, a part above
    // 255, a host name, and two "::" whose lengths could not be told apart.
    for (const char* nonsense : {"", "192.168.1", "256.1.1.1", "pool.example", "1::2::3"}) {
        EXPECT_FALSE(net::parse_ipv4(nonsense)) << nonsense;
        EXPECT_FALSE(net::parse_ipv6(nonsense)) << nonsense;
    }
}

// Only the loopback address is looked for, at any place in the list, since the other interfaces
// differ from machine to machine.
TEST(Interfaces, TheLoopbackInterfaceIsListedUpAndTheMachineKnowsItsOwnName) {
    const auto addresses = net::interface_addresses();
    EXPECT_TRUE(std::any_of(addresses.begin(), addresses.end(), [](const net::InterfaceAddress& a) {
        return a.address == "127.0.0.1" && a.loopback && a.up && !a.name.empty();
    }));
    const std::string name = net::host_name();
    ASSERT_FALSE(name.empty());
    // The name is accepted with a port behind it, as a Host header carries it.
    EXPECT_TRUE(web::names_this_machine(name + ":5000"));
    EXPECT_FALSE(web::names_this_machine("pool.example"));
}

}  // namespace
