// FNV-1a over fields, each closed by a byte that UTF-8 text never holds, so no two field lists
// give the same input. Not a secret: it only has to change when the fields do.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kp::util {

class Digest {
public:
    Digest& add(std::string_view text) {
        for (const unsigned char c : text) mix(c);
        mix(0xff);
        return *this;
    }
    Digest& add(long long n) { return add(std::string_view(std::to_string(n))); }
    Digest& add(int n) { return add(static_cast<long long>(n)); }
    Digest& add(const std::optional<int>& n) { return n ? add(*n) : add(std::string_view("-")); }
    uint64_t value() const { return hash_; }

private:
    void mix(unsigned char c) {
        hash_ ^= c;
        hash_ *= 0x100000001b3ULL;
    }
    uint64_t hash_ = 0xcbf29ce484222325ULL;
};

}  // namespace kp::util
