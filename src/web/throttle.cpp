#include "web/throttle.hpp"

#include <arpa/inet.h>

#include <algorithm>

namespace kp::web {

namespace {

// The address itself, or for IPv6 its /64 network.
std::string client_key(const std::string& remote_addr) {
    if (remote_addr.find(':') == std::string::npos) return remote_addr;
    unsigned char bytes[16];
    if (inet_pton(AF_INET6, remote_addr.c_str(), bytes) != 1) return remote_addr;
    std::fill(bytes + 8, bytes + 16, 0);
    char text[INET6_ADDRSTRLEN];
    inet_ntop(AF_INET6, bytes, text, sizeof text);
    return std::string(text) + "/64";
}

// Drops failures that have left the window, and any "in the future" after the clock was set back.
void forget_old(std::deque<clock::LocalTime>& times, clock::LocalTime now) {
    const auto oldest_kept = now - SignInThrottle::WINDOW;
    std::erase_if(times, [&](clock::LocalTime t) { return t <= oldest_kept || t > now; });
}

}  // namespace

std::optional<std::chrono::seconds> SignInThrottle::admit(const std::string& remote_addr) {
    const std::string key = client_key(remote_addr);
    const auto now = clock::now();
    std::lock_guard lock(mutex_);
    auto it = failures_.find(key);
    if (it == failures_.end()) {
        make_room(now);
        it = failures_.emplace(key, std::deque<clock::LocalTime>{}).first;
    }
    auto& times = it->second;
    forget_old(times, now);
    if (times.size() >= MAX_FAILURES) {
        const auto wait = times.front() + WINDOW - now;
        return std::max(std::chrono::seconds(1), std::chrono::ceil<std::chrono::seconds>(wait));
    }
    times.push_back(now);
    return std::nullopt;
}

void SignInThrottle::succeeded(const std::string& remote_addr) {
    std::lock_guard lock(mutex_);
    failures_.erase(client_key(remote_addr));
}

void SignInThrottle::make_room(clock::LocalTime now) {
    if (failures_.size() < MAX_CLIENTS) return;
    for (auto it = failures_.begin(); it != failures_.end();) {
        forget_old(it->second, now);
        it = it->second.empty() ? failures_.erase(it) : std::next(it);
    }
    if (failures_.size() < MAX_CLIENTS) return;
    // Still full of active guessers: forget the one whose last failure lies furthest back.
    const auto stalest = std::min_element(failures_.begin(), failures_.end(), [](const auto& a, const auto& b) {
        return a.second.back() < b.second.back();
    });
    failures_.erase(stalest);
}

}  // namespace kp::web
