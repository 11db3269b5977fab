#include "web/compress.hpp"

#include <brotli/encode.h>
#include <zlib.h>

#include <stdexcept>

#include "util/text.hpp"

namespace kp::web {

namespace {

// The q-value of a coding in an Accept-Encoding header; -1 when not named.
double quality_of(std::string_view header, std::string_view coding) {
    for (const auto& item : text::split(header, ',')) {
        const auto semi = item.find(';');
        std::string name = text::lower_ascii(text::trim(std::string_view(item).substr(0, semi)));
        if (name != coding && name != "*") continue;
        if (semi == std::string::npos) return 1.0;
        const std::string param = text::trim(std::string_view(item).substr(semi + 1));
        if (param.rfind("q=", 0) != 0) return 1.0;
        try {
            return std::stod(param.substr(2));
        } catch (const std::exception&) {
            return 0.0;
        }
    }
    return -1.0;
}

}  // namespace

Encoding preferred_encoding(std::string_view accept_encoding, bool brotli_allowed) {
    if (brotli_allowed && quality_of(accept_encoding, "br") > 0) return Encoding::Brotli;
    if (quality_of(accept_encoding, "gzip") > 0) return Encoding::Gzip;
    return Encoding::Identity;
}

const char* encoding_name(Encoding e) {
    switch (e) {
        case Encoding::Gzip: return "gzip";
        case Encoding::Brotli: return "br";
        default: return "";
    }
}

std::string gzip(std::string_view data, int level) {
    z_stream zs{};
    // 15 + 16: a gzip wrapper instead of zlib's own.
    if (deflateInit2(&zs, level, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("gzip: deflateInit2 mislukt");
    std::string out(deflateBound(&zs, uLong(data.size())), '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    zs.avail_in = uInt(data.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = uInt(out.size());
    const int rc = deflate(&zs, Z_FINISH);
    deflateEnd(&zs);
    if (rc != Z_STREAM_END) throw std::runtime_error("gzip: deflate mislukt");
    out.resize(zs.total_out);
    return out;
}

std::string brotli(std::string_view data, int quality) {
    size_t size = BrotliEncoderMaxCompressedSize(data.size());
    if (size == 0) size = data.size() + 1024;
    std::string out(size, '\0');
    // A window no larger than the body: the default one is 4 MiB of ring buffer that each call
    // allocates and clears, a third of the time of a 30 KB page.
    int window = BROTLI_MIN_WINDOW_BITS;
    while (window < BROTLI_DEFAULT_WINDOW && (size_t(1) << window) < data.size()) ++window;
    if (!BrotliEncoderCompress(quality, window, BROTLI_MODE_GENERIC, data.size(),
                               reinterpret_cast<const uint8_t*>(data.data()), &size, reinterpret_cast<uint8_t*>(out.data())))
        throw std::runtime_error("brotli: comprimeren mislukt");
    out.resize(size);
    return out;
}

}  // namespace kp::web
