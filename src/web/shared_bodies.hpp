// Large answer bodies held once: connections that send the same bytes (one page to many
// visitors, one file to many browsers) point into one immutable buffer instead of a copy each,
// so slow readers of a big page cost its size once, not once per reader.
#pragma once
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace kp::web {

class SharedBodies {
public:
    using Body = std::shared_ptr<const std::string>;
    static constexpr size_t SHARE_FROM = 64 * 1024;  // smaller bodies are cheaper to copy than to compare

    // The body to send: an equal one already held by another connection, else this one.
    Body hold(std::string body);
    // Bodies held now (equal ones counted once); for tests.
    size_t held();

private:
    std::mutex mutex_;
    std::unordered_multimap<uint64_t, std::weak_ptr<const std::string>> held_;
};

}  // namespace kp::web
