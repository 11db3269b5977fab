#include "web/compress.hpp"

#include <brotli/encode.h>
#include <zlib.h>

#include <algorithm>
#include <map>
#include <optional>
#include <stdexcept>

#include "util/text.hpp"

namespace kp::web {

namespace {

// A qvalue in thousandths: "1", "0.5", "0.125"; absent when it is none (RFC 9110, 12.4.2).
std::optional<int> qvalue(std::string_view v) {
    if (v.empty() || (v[0] != '0' && v[0] != '1')) return std::nullopt;
    if (v.size() == 1) return v[0] == '1' ? 1000 : 0;
    if (v[1] != '.' || v.size() > 5) return std::nullopt;
    int q = v[0] == '1' ? 1000 : 0, scale = 100;
    for (char c : v.substr(2)) {
        if (c < '0' || c > '9') return std::nullopt;
        q += (c - '0') * scale;
        scale /= 10;
    }
    return q <= 1000 ? std::optional<int>(q) : std::nullopt;
}

// The q-value of each coding an Accept-Encoding header names (its first mention counts). A q that
// is no number counts as 0: what the client did not clearly accept is not sent.
std::map<std::string, int> named_codings(std::string_view header) {
    std::map<std::string, int> named;
    for (const auto& item : text::split(header, ',')) {
        const auto parts = text::split(item, ';');
        std::string coding = text::lower_ascii(text::trim(parts[0]));
        if (coding.empty()) continue;
        if (coding == "x-gzip") coding = "gzip";
        int q = 1000;
        for (size_t i = 1; i < parts.size(); ++i) {
            const std::string param = text::trim(parts[i]);
            const auto eq = param.find('=');
            if (eq == std::string::npos || text::lower_ascii(text::trim(param.substr(0, eq))) != "q") continue;
            q = qvalue(text::trim(param.substr(eq + 1))).value_or(0);
        }
        named.emplace(coding, q);
    }
    return named;
}

}  // namespace

Encoding preferred_encoding(std::string_view accept_encoding) {
    const auto named = named_codings(accept_encoding);
    const auto any = named.find("*");
    // A coding named explicitly keeps its own q; "*" speaks only for the rest.
    const auto q_of = [&](const char* coding) {
        const auto it = named.find(coding);
        if (it != named.end()) return it->second;
        return any != named.end() ? any->second : 0;
    };
    const int br = q_of("br"), gz = q_of("gzip");
    const int best = std::max(br, gz);
    // Identity not named at all is acceptable but least wanted; named, it competes on its q.
    const bool identity_named = named.count("identity") || any != named.end();
    if (best == 0 || (identity_named && q_of("identity") > best)) return Encoding::Identity;
    return br >= gz ? Encoding::Brotli : Encoding::Gzip;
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
    out.shrink_to_fit();  // the bound is the size of the input; a kept page would hold it all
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
    out.shrink_to_fit();  // as for gzip: the bound is bigger than the input
    return out;
}

}  // namespace kp::web
