// Salted, self-describing password hashes (argon2id), a few at a time.
#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kp::password {

// What making a hash costs: libsodium's interactive cost unless the process chose another.
// Every hash records its own cost, and a stored one is checked at that cost.
struct HashCost {
    unsigned long long operations = 2;
    size_t memory = size_t{64} << 20;  // bytes
};
// The cost of the hashes made from now on, set before the first (the stand-in for a missing hash
// keeps the cost of its time). Test programs lower it, because they hash and check passwords at
// every turn; the server never calls it.
void set_hash_cost(HashCost cost);

// One of the process's HASH_TURNS turns at hashing. A hash takes a core and 64 MiB for about 90 ms;
// of the four workers for page views, at most two hashing at once leaves the other two free for
// every other page.
inline constexpr int HASH_TURNS = 2;

class Turn {
public:
    // Blocks until a turn is free: for the administrator's own actions, which visitors cannot flood.
    static Turn wait();
    // A turn when one is free at once; none when all are taken. Visitor forms use this and refuse,
    // because a request waiting for a turn would hold a worker all the same.
    static std::optional<Turn> try_take();

    Turn(Turn&& other) noexcept : held_(other.held_) { other.held_ = false; }
    Turn(const Turn&) = delete;
    Turn& operator=(const Turn&) = delete;
    Turn& operator=(Turn&&) = delete;
    ~Turn();

    std::string hash(const std::string& password) const;
    // False also for an empty or unreadable stored hash, after the same work as a real check, so
    // that an unknown e-mail address answers no faster than a known one.
    bool verify(const std::string& password, const std::string& stored_hash) const;

private:
    Turn() = default;
    bool held_ = true;
};

// hash and verify with a turn waited for.
std::string hash(const std::string& password);
bool verify(const std::string& password, const std::string& stored_hash);

// Constant-time comparison of two secrets.
bool equal(const std::string& a, const std::string& b);
// Letters and digits without look-alikes (0/O, 1/l/I), for secrets read from paper.
inline constexpr std::string_view UNAMBIGUOUS = "abcdefghijkmnpqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
// `length` characters of `alphabet` from a cryptographically strong source.
std::string random(size_t length, std::string_view alphabet = UNAMBIGUOUS);

}  // namespace kp::password
