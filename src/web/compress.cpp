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

Encoding preferred_encoding(std::string_view accept_encoding, Encoding on_tie) {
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
    if (br == gz) return on_tie == Encoding::Gzip ? Encoding::Gzip : Encoding::Brotli;
    return br > gz ? Encoding::Brotli : Encoding::Gzip;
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

namespace {

// Answers are compressed at the fastest level. A fragment once for many answers, but on the way of
// the first page after a change: level 3 takes the time of level 1 and makes a day of the overview
// 12 % smaller (level 6 another 18 %, in three times the time).
constexpr int TEXT_LEVEL = 1;
constexpr int FRAGMENT_LEVEL = 3;
// Raw deflate: the gzip header and trailer of a joined stream are written around all of it.
constexpr int RAW_DEFLATE = -15;

struct Deflater {
    z_stream zs{};
    explicit Deflater(int level) {
        if (deflateInit2(&zs, level, Z_DEFLATED, RAW_DEFLATE, 8, Z_DEFAULT_STRATEGY) != Z_OK)
            throw std::runtime_error("gzip: deflateInit2 mislukt");
    }
    ~Deflater() { deflateEnd(&zs); }
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;

    // Room for `in` compressed and a flush.
    size_t bound(size_t in) { return deflateBound(&zs, uLong(in)) + 64; }

    // Appends `in` compressed and ended by `flush`.
    void run(std::string& out, std::string_view in, int flush) {
        zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
        zs.avail_in = uInt(in.size());
        for (;;) {
            const size_t have = out.size(), room = bound(zs.avail_in);
            out.resize(have + room);
            zs.next_out = reinterpret_cast<Bytef*>(out.data() + have);
            zs.avail_out = uInt(room);
            const int rc = deflate(&zs, flush);
            out.resize(have + room - zs.avail_out);
            if (rc == Z_STREAM_ERROR) throw std::runtime_error("gzip: deflate mislukt");
            if (zs.avail_out != 0) return;  // all of it, flush included
        }
    }
};

// The stream for the text of answers, kept by each thread: setting one up allocates and clears a
// quarter of a megabyte, which took longer than compressing a page's own text.
Deflater& text_deflater() {
    thread_local Deflater d(TEXT_LEVEL);
    if (deflateReset(&d.zs) != Z_OK) throw std::runtime_error("gzip: deflateReset mislukt");
    return d;
}

void put_le32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out += char((v >> (8 * i)) & 0xff);
}

}  // namespace

Fragment::Fragment(std::string_view html) : size_(html.size()) {
    Deflater d(FRAGMENT_LEVEL);
    // A sync flush ends it on a byte boundary without a last block, so that more can follow.
    d.run(deflated_, html, Z_SYNC_FLUSH);
    deflated_.shrink_to_fit();
    crc_ = uint32_t(crc32(crc32(0, nullptr, 0), reinterpret_cast<const Bytef*>(html.data()), uInt(html.size())));
}

void Fragment::append_html(std::string& out) const {
    z_stream zs{};
    if (inflateInit2(&zs, RAW_DEFLATE) != Z_OK) throw std::runtime_error("gzip: inflateInit2 mislukt");
    const size_t have = out.size();
    out.resize(have + size_);
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(deflated_.data()));
    zs.avail_in = uInt(deflated_.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data() + have);
    zs.avail_out = uInt(size_);
    const int rc = inflate(&zs, Z_SYNC_FLUSH);
    const bool whole = zs.total_out == size_;
    inflateEnd(&zs);
    if ((rc != Z_OK && rc != Z_BUF_ERROR) || !whole) throw std::runtime_error("gzip: inflate mislukt");
}

std::string joined(std::string_view text, Placed fragments) {
    size_t size = text.size();
    for (const auto& [at, f] : fragments) size += f->size();
    std::string out;
    out.reserve(size);
    size_t from = 0;
    for (const auto& [at, f] : fragments) {
        out.append(text.substr(from, at - from));
        f->append_html(out);
        from = at;
    }
    out.append(text.substr(from));
    return out;
}

std::string gzip_joined(std::string_view text, Placed fragments) {
    static constexpr char HEADER[10] = {'\x1f', '\x8b', 8, 0, 0, 0, 0, 0, 0, '\xff'};  // deflate, no name, no time
    Deflater& d = text_deflater();
    size_t room = sizeof HEADER + d.bound(text.size()) + 8;
    for (const auto& [at, f] : fragments) room += f->deflated_.size() + 128;
    std::string out;
    out.reserve(room);
    out.append(HEADER, sizeof HEADER);
    uLong crc = crc32(0, nullptr, 0);
    size_t size = text.size(), from = 0;
    for (const auto& [at, f] : fragments) {
        const std::string_view part = text.substr(from, at - from);
        crc = crc32(crc, reinterpret_cast<const Bytef*>(part.data()), uInt(part.size()));
        // A full flush: what follows the fragment may not refer back past it.
        d.run(out, part, Z_FULL_FLUSH);
        out += f->deflated_;
        crc = crc32_combine(crc, f->crc_, z_off_t(f->size_));
        size += f->size_;
        from = at;
    }
    const std::string_view rest = text.substr(from);
    crc = crc32(crc, reinterpret_cast<const Bytef*>(rest.data()), uInt(rest.size()));
    d.run(out, rest, Z_FINISH);
    put_le32(out, uint32_t(crc));
    put_le32(out, uint32_t(size));  // the size modulo 2^32
    return out;
}

}  // namespace kp::web
