// Response compression: brotli and gzip, and which of them a client accepts.
#pragma once
#include <string>
#include <string_view>

namespace kp::web {

enum class Encoding { Identity, Gzip, Brotli };

// The best encoding an Accept-Encoding header allows (brotli over gzip; "q=0" refuses one).
Encoding preferred_encoding(std::string_view accept_encoding, bool brotli_allowed = true);
const char* encoding_name(Encoding e);  // "br", "gzip"; "" for identity

// level: zlib 1-9; quality: brotli 0-11. Both throw std::runtime_error when the library fails.
std::string gzip(std::string_view data, int level);
std::string brotli(std::string_view data, int quality);

}  // namespace kp::web
