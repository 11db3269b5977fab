// Response compression: brotli and gzip, and which of them a client accepts.
#pragma once
#include <string>
#include <string_view>

namespace kp::web {

enum class Encoding { Identity, Gzip, Brotli };

// The coding an Accept-Encoding header prefers: the highest q-value wins, brotli on a tie, and a
// coding named with q=0 (itself, or through "*" when not named) is never chosen. Identity when no
// compression is acceptable, also when identity itself is refused: a browser still reads that.
Encoding preferred_encoding(std::string_view accept_encoding);
const char* encoding_name(Encoding e);  // "br", "gzip"; "" for identity

// level: zlib 1-9; quality: brotli 0-11. Both throw std::runtime_error when the library fails.
std::string gzip(std::string_view data, int level);
std::string brotli(std::string_view data, int quality);

}  // namespace kp::web
