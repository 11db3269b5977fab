// The sign-in throttle's memory: which addresses count together and what a full table forgets.
#include <gtest/gtest.h>

#include <string>

#include "util/clock.hpp"
#include "web/throttle.hpp"

namespace {

using namespace kp;
using web::SignInThrottle;

// Drives SignInThrottle through admit and succeeded under a frozen clock. In these tests admit
// answers false for the first ten attempts that count together and true from the eleventh. Each
// test builds its own throttle and freezes the clock before its first attempt, so no time passes
// unless the test moves it.
std::string ipv4(size_t i) {
    // Spreads the index over three octets: 65537 gives 10.1.0.1.
    return "10." + std::to_string(i >> 16) + "." + std::to_string((i >> 8) & 255) + "." + std::to_string(i & 255);
}

TEST(SignInThrottle, AnIpv6AddressCountsWithItsSlash64) {
    clock::freeze(clock::make(2026, 6, 1, 12));
    SignInThrottle throttle;
    // The account name changes on every attempt, so what adds up to ten is the shared /64.
    for (int i = 0; i < 10; ++i) EXPECT_FALSE(throttle.admit("2001:db8:1:2::" + std::to_string(i + 1), "a" + std::to_string(i)));
    EXPECT_TRUE(throttle.admit("2001:db8:1:2:ffff:ffff:ffff:ffff", "x"));
    EXPECT_FALSE(throttle.admit("2001:db8:1:3::1", "x"));
    EXPECT_FALSE(throttle.admit("192.0.2.1", "x"));
}

TEST(SignInThrottle, AFullTableForgetsTheAddressWhoseLastFailureIsOldest) {
    const auto t0 = clock::make(2026, 6, 1, 12);
    SignInThrottle throttle;
    for (size_t i = 0; i < SignInThrottle::MAX_CLIENTS; ++i) {
        clock::freeze(t0 + std::chrono::milliseconds(i));
        // Nine attempts leave each address one short of the limit, which makes a forgotten count
        // visible below.
        for (int k = 0; k < 9; ++k) ASSERT_FALSE(throttle.admit(ipv4(i), ipv4(i)));
    }
    clock::freeze(t0 + std::chrono::minutes(1));
    EXPECT_FALSE(throttle.admit("192.0.2.1", "192.0.2.1"));  // makes room by forgetting ipv4(0)

    EXPECT_FALSE(throttle.admit(ipv4(1), ipv4(1)));  // its tenth
    EXPECT_TRUE(throttle.admit(ipv4(1), ipv4(1)));
    // Had the old nine survived, the second of these would already be refused.
    for (int k = 0; k < 10; ++k) EXPECT_FALSE(throttle.admit(ipv4(0), ipv4(0))) << k;
    EXPECT_TRUE(throttle.admit(ipv4(0), ipv4(0)));
}

TEST(SignInThrottle, ARightPasswordForgivesItsOwnAccountOnly) {
    clock::freeze(clock::make(2026, 6, 1, 12));
    SignInThrottle throttle;
    for (int i = 0; i < 9; ++i) ASSERT_FALSE(throttle.admit("192.0.2.1", "admin"));
    ASSERT_FALSE(throttle.admit("192.0.2.1", "eigen@example.com"));
    throttle.succeeded("192.0.2.1", "eigen@example.com");
    EXPECT_FALSE(throttle.admit("192.0.2.1", "admin"));  // the nine stay; this is the tenth
    EXPECT_TRUE(throttle.admit("192.0.2.1", "admin"));

    for (int i = 0; i < 9; ++i) ASSERT_FALSE(throttle.admit("192.0.2.2", "anna@example.com"));
    // Here all nine failures belong to the account that signs in, so ten fresh attempts fit again.
    throttle.succeeded("192.0.2.2", "anna@example.com");
    for (int i = 0; i < 10; ++i) EXPECT_FALSE(throttle.admit("192.0.2.2", "anna@example.com")) << i;
}

}  // namespace
