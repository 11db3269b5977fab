// Test entry: libsodium ready, new password hashes at the lowest cost (tests hash and check
// passwords at every turn; the server keeps its own cost), and each test process works in its own
// temporary directory.
#include <gtest/gtest.h>
#include <sodium.h>

#include "util/password.hpp"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (sodium_init() < 0) return 1;
    kp::password::set_hash_cost({crypto_pwhash_OPSLIMIT_MIN, crypto_pwhash_MEMLIMIT_MIN});
    return RUN_ALL_TESTS();
}
