/*
 * Hashes and checks passwords with libsodium behind a counting semaphore. A Turn stands for one
 * acquired slot and its destructor gives the slot back. The free hash and verify use a temporary
 * Turn, which lives until the return expression is done, so the slot stays taken during the work.
 * New hashes read the shared cost without a lock.
 */
#include "util/password.hpp"

#include <sodium.h>

#include <semaphore>
#include <stdexcept>

namespace kp::password {

// The header spells the cost as plain numbers; the build stops if they differ from libsodium's.
static_assert(HashCost{}.operations == crypto_pwhash_OPSLIMIT_INTERACTIVE &&
              HashCost{}.memory == crypto_pwhash_MEMLIMIT_INTERACTIVE);

namespace {

HashCost cost;  // fixed before any thread hashes

std::counting_semaphore<HASH_TURNS>& turns() {
    static std::counting_semaphore<HASH_TURNS> free_turns(HASH_TURNS);
    return free_turns;
}

std::string hash_now(const std::string& password) {
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(out, password.data(), password.size(), cost.operations, cost.memory) != 0)
        throw std::runtime_error("wachtwoord-hash mislukt (onvoldoende geheugen)");
    return out;
}

bool usable(const std::string& stored_hash) {
    // STRBYTES counts the final zero, so a string of that length or more cannot be a hash.
    return !stored_hash.empty() && stored_hash.size() < crypto_pwhash_STRBYTES;
}

// Checked in place of a missing hash: made once, with the parameters of every new hash.
const std::string& stand_in_hash() {
    static const std::string h = hash_now(random(32));
    return h;
}

}  // namespace

void set_hash_cost(HashCost c) { cost = c; }

Turn Turn::wait() {
    turns().acquire();
    // held_ starts true, so a Turn may only be built after an acquire.
    return Turn();
}

std::optional<Turn> Turn::try_take() {
    if (!turns().try_acquire()) return std::nullopt;
    return Turn();
}

Turn::~Turn() {
    // A moved-from Turn no longer holds the slot, so each acquire is matched by one release.
    if (held_) turns().release();
}

std::string Turn::hash(const std::string& password) const { return hash_now(password); }

bool Turn::verify(const std::string& password, const std::string& stored_hash) const {
    // Made by the first check of either kind, so that first check tells nothing either.
    const std::string& stand_in = stand_in_hash();
    const bool known = usable(stored_hash);
    // The verification runs for an unusable hash too; only afterwards does `known` discard its
    // outcome.
    const bool match = crypto_pwhash_str_verify((known ? stored_hash : stand_in).c_str(), password.data(), password.size()) == 0;
    return known && match;
}

std::string hash(const std::string& password) { return Turn::wait().hash(password); }

bool verify(const std::string& password, const std::string& stored_hash) {
    return Turn::wait().verify(password, stored_hash);
}

bool equal(const std::string& a, const std::string& b) {
    return a.size() == b.size() && sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string random(size_t length, std::string_view alphabet) {
    std::string out;
    // The uniform draw avoids modulo bias: with the default 56 characters, a random byte modulo 56
    // would favour the first 32.
    for (size_t i = 0; i < length; ++i) out += alphabet[randombytes_uniform(uint32_t(alphabet.size()))];
    return out;
}

}  // namespace kp::password
