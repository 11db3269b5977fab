// Failed sign-ins per client address and per account, so that guessing a password costs time.
#pragma once
#include <chrono>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "util/clock.hpp"

namespace kp::web {

// After MAX_FAILURES failures within WINDOW an address waits until the oldest of them has left the
// window; an account waits likewise after MAX_ACCOUNT_FAILURES from all addresses together, so that
// many addresses do not multiply the guesses at one password. IPv6 addresses count per /64
// network, the block one subscriber is given, so walking through its addresses does not help.
// Kept in memory: a restart forgives, and nobody can cause one from outside. Safe to use from
// every worker at once.
class SignInThrottle {
public:
    static constexpr size_t MAX_FAILURES = 10;
    // Higher than an address's limit: reaching it locks the account's owner out too.
    static constexpr size_t MAX_ACCOUNT_FAILURES = 30;
    static constexpr std::chrono::minutes WINDOW{15};
    // Beyond this many addresses (or accounts) the least recent ones are forgotten, so that an
    // attacker with many addresses cannot grow the table without end (each entry is about 200
    // bytes).
    static constexpr size_t MAX_CLIENTS = 10'000;

    // Counts an attempt at `account` (the administrator, or the address typed at the sign-in) as
    // failed before its password is checked, so attempts in parallel cannot pass the limit; when the
    // address or the account has used up its attempts, nothing is counted and the time to wait is
    // returned instead.
    std::optional<std::chrono::seconds> admit(const std::string& remote_addr, const std::string& account);
    // The attempt had the right password for `account`: its failures are forgotten, from this
    // address and in all. Failures at other accounts stay, so signing in to an account of one's own
    // never buys more guesses at another.
    void succeeded(const std::string& remote_addr, const std::string& account);

private:
    struct Failure {
        clock::LocalTime at;
        size_t account;  // hash of the account's key: the address's list stays small
    };
    template <class Map>
    void make_room(Map& map, clock::LocalTime now);

    std::mutex mutex_;
    std::unordered_map<std::string, std::deque<Failure>> by_address_;
    std::unordered_map<std::string, std::deque<Failure>> by_account_;
};

}  // namespace kp::web
