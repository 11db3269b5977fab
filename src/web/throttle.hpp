// Failed sign-ins per client address, so that guessing a password costs time.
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
// window. IPv6 addresses count per /64 network, the block one subscriber is given, so walking
// through its addresses does not help. Kept in memory: a restart forgives, and nobody can cause
// one from outside. Safe to use from every worker at once.
class SignInThrottle {
public:
    static constexpr size_t MAX_FAILURES = 10;
    static constexpr std::chrono::minutes WINDOW{15};
    // Beyond this many addresses the least recent ones are forgotten, so that an attacker with
    // many addresses cannot grow the table without end (each entry is about 200 bytes).
    static constexpr size_t MAX_CLIENTS = 10'000;

    // Counts an attempt as failed before its password is checked, so attempts in parallel cannot
    // pass the limit; when the address has used up its attempts, nothing is counted and the time
    // to wait is returned instead.
    std::optional<std::chrono::seconds> admit(const std::string& remote_addr);
    // The attempt had the right password: the address starts afresh.
    void succeeded(const std::string& remote_addr);

private:
    void make_room(clock::LocalTime now);

    std::mutex mutex_;
    std::unordered_map<std::string, std::deque<clock::LocalTime>> failures_;
};

}  // namespace kp::web
