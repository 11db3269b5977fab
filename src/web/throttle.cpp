/*
 * Keeps two tables of recent failures, one by address and one by account, under one mutex. admit
 * prunes both lists, refuses if either is full and otherwise records the attempt in both;
 * succeeded takes the entries back after a right password. An attempt that is not followed by
 * succeeded therefore stays counted until it leaves the window.
 */
#include "web/throttle.hpp"

#include <algorithm>
#include <functional>

#include "web/connection_budget.hpp"

namespace kp::web {

namespace {

// Drops failures that have left the window, and any "in the future" after the clock was set back.
template <class List>
void forget_old(List& list, clock::LocalTime now) {
    // An entry exactly WINDOW old goes too, so a wait that has run out really admits the next
    // attempt.
    const auto oldest_kept = now - SignInThrottle::WINDOW;
    std::erase_if(list, [&](const auto& f) { return f.at <= oldest_kept || f.at > now; });
}

// The wait when the list is full, else none.
template <class List>
std::optional<std::chrono::seconds> wait_when_full(const List& list, size_t limit, clock::LocalTime now) {
    if (list.size() < limit) return std::nullopt;
    // Entries are appended in time order, so the front is the oldest. A failure at 12:00:00 seen
    // at 12:14:30 gives 30 seconds.
    const auto wait = list.front().at + SignInThrottle::WINDOW - now;
    return std::max(std::chrono::seconds(1), std::chrono::ceil<std::chrono::seconds>(wait));
}

}  // namespace

std::optional<std::chrono::seconds> SignInThrottle::admit(const std::string& remote_addr, const std::string& account) {
    const std::string key = address_key(remote_addr);
    const size_t account_hash = std::hash<std::string>{}(account);
    const auto now = clock::now();
    std::lock_guard lock(mutex_);
    // Both calls precede the references below, because make_room may erase entries. A known key
    // adds nothing to the table and needs no room.
    if (!by_address_.contains(key)) make_room(by_address_, now);
    if (!by_account_.contains(account)) make_room(by_account_, now);
    auto& from_address = by_address_[key];
    auto& at_account = by_account_[account];
    forget_old(from_address, now);
    forget_old(at_account, now);
    const auto address_wait = wait_when_full(from_address, MAX_FAILURES, now);
    const auto account_wait = wait_when_full(at_account, MAX_ACCOUNT_FAILURES, now);
    // Both limits are tested before anything is recorded, and the longer wait is returned.
    if (address_wait || account_wait)
        return std::max(address_wait.value_or(std::chrono::seconds(0)), account_wait.value_or(std::chrono::seconds(0)));
    from_address.push_back({now, account_hash});
    at_account.push_back({now, account_hash});
    return std::nullopt;
}

void SignInThrottle::succeeded(const std::string& remote_addr, const std::string& account) {
    const size_t account_hash = std::hash<std::string>{}(account);
    std::lock_guard lock(mutex_);
    by_account_.erase(account);
    const auto it = by_address_.find(address_key(remote_addr));
    if (it == by_address_.end()) return;
    std::erase_if(it->second, [&](const Failure& f) { return f.account == account_hash; });
    if (it->second.empty()) by_address_.erase(it);
}

template <class Map>
void SignInThrottle::make_room(Map& map, clock::LocalTime now) {
    if (map.size() < MAX_CLIENTS) return;
    // Also removes the empty lists a refused attempt can leave behind; back() below needs an entry
    // in each list.
    for (auto it = map.begin(); it != map.end();) {
        forget_old(it->second, now);
        it = it->second.empty() ? map.erase(it) : std::next(it);
    }
    if (map.size() < MAX_CLIENTS) return;
    // Still full of active guessers: forget the one whose last failure lies furthest back.
    const auto stalest = std::min_element(map.begin(), map.end(), [](const auto& a, const auto& b) {
        return a.second.back().at < b.second.back().at;
    });
    map.erase(stalest);
}

}  // namespace kp::web
