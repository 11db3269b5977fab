// Response compression: brotli and gzip, and which of them a client accepts.
#pragma once
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace kp::web {

enum class Encoding { Identity, Gzip, Brotli };

// The coding an Accept-Encoding header prefers: the highest q-value wins, `on_tie` when brotli and
// gzip are wanted alike, and a coding named with q=0 (itself, or through "*" when not named) is
// never chosen. Identity when no compression is acceptable, also when identity itself is refused:
// a browser still reads that.
Encoding preferred_encoding(std::string_view accept_encoding, Encoding on_tie = Encoding::Brotli);
const char* encoding_name(Encoding e);  // "br", "gzip"; "" for identity

// level: zlib 1-9; quality: brotli 0-11. Both throw std::runtime_error when the library fails.
std::string gzip(std::string_view data, int level);
std::string brotli(std::string_view data, int quality);

class Fragment;
// Fragments placed in a text: each goes in at its offset of the text, in order.
using Placed = std::span<const std::pair<size_t, std::shared_ptr<const Fragment>>>;

// A part of pages laid out once and shared by every answer that shows it. It is kept deflated
// only: a table of thousands of rows is megabytes of HTML and a tenth of that compressed, and an
// answer in gzip takes the compressed bytes as they are (gzip_joined).
class Fragment {
public:
    explicit Fragment(std::string_view html);
    size_t size() const { return size_; }  // of the HTML
    size_t deflated_size() const { return deflated_.size(); }
    void append_html(std::string& out) const;  // inflates it

private:
    friend std::string gzip_joined(std::string_view text, Placed fragments);
    std::string deflated_;  // raw deflate blocks, byte-aligned, without a last block
    uint32_t crc_ = 0;
    size_t size_ = 0;
};

// The text with its fragments in place.
std::string joined(std::string_view text, Placed fragments);
// The same as one gzip stream: the text around the fragments is compressed here, at the fast
// level of pages, and each fragment's blocks are copied in between. Brotli streams cannot be
// joined like this.
std::string gzip_joined(std::string_view text, Placed fragments);

}  // namespace kp::web
