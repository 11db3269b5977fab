#include "web/shared_bodies.hpp"

#include <cstring>
#include <string_view>
#include <vector>

namespace kp::web {

namespace {

// A fingerprint from the size and a slice every 4 KiB: a few microseconds for a 10 MB page.
// Equal fingerprints are compared in full before a body is shared.
uint64_t fingerprint(const std::string& body) {
    constexpr size_t STEP = 4096, SLICE = 64;
    uint64_t h = std::hash<size_t>{}(body.size());
    for (size_t at = 0; at < body.size(); at += STEP) {
        const auto slice = std::string_view(body).substr(at, SLICE);
        h = h * 1099511628211ULL ^ std::hash<std::string_view>{}(slice);
    }
    return h;
}

// A body is held as long as its slowest reader takes, so it keeps no spare room: a compressed
// body may sit in a buffer sized for its uncompressed form, ten times larger.
void trim_room(std::string& body) {
    if (body.capacity() - body.size() > body.size() / 4 + 4096) body.shrink_to_fit();
}

}  // namespace

SharedBodies::Body SharedBodies::hold(std::string body) {
    if (body.size() < SHARE_FROM) {
        trim_room(body);
        return std::make_shared<const std::string>(std::move(body));
    }
    const uint64_t key = fingerprint(body);
    std::vector<Body> alike;
    {
        std::lock_guard lock(mutex_);
        const auto [first, last] = held_.equal_range(key);
        for (auto it = first; it != last; ++it)
            if (Body b = it->second.lock()) alike.push_back(std::move(b));
    }
    // Compared outside the lock: a 10 MB page takes a millisecond.
    for (Body& b : alike)
        if (*b == body) return std::move(b);
    trim_room(body);
    // Not make_shared: its one block would outlive the bytes for as long as the table's weak
    // pointer does.
    Body own(new const std::string(std::move(body)));
    std::lock_guard lock(mutex_);
    // Forget bodies no connection holds any more; there are only ever a few.
    std::erase_if(held_, [](const auto& kv) { return kv.second.expired(); });
    held_.emplace(key, own);
    return own;
}

size_t SharedBodies::held() {
    std::lock_guard lock(mutex_);
    std::erase_if(held_, [](const auto& kv) { return kv.second.expired(); });
    return held_.size();
}

}  // namespace kp::web
