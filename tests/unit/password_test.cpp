// Password hashes: made at the cost the process set, the server's by default.
#include <gtest/gtest.h>
#include <sodium.h>

#include <string>

#include "util/password.hpp"

namespace {

using namespace kp;

TEST(Password, ANewHashRecordsTheCostTheProcessSet) {
    const password::HashCost lowest{crypto_pwhash_OPSLIMIT_MIN, crypto_pwhash_MEMLIMIT_MIN};  // the tests' own
    struct Restore {
        password::HashCost cost;
        ~Restore() { password::set_hash_cost(cost); }
    } restore{lowest};

    password::set_hash_cost({});  // the server's, once: a hash at it takes a core and 64 MiB
    EXPECT_TRUE(password::hash("geheim123").starts_with("$argon2id$v=19$m=65536,t=2,p=1$"));
    password::set_hash_cost(lowest);
    const std::string light = password::hash("geheim123");
    EXPECT_TRUE(light.starts_with("$argon2id$v=19$m=8,t=1,p=1$")) << light;
    EXPECT_TRUE(password::verify("geheim123", light));
    EXPECT_FALSE(password::verify("Geheim123", light));
}

}  // namespace
