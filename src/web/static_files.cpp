#include "web/static_files.hpp"

#include <sodium.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>

#include "util/files.hpp"
#include "util/paths.hpp"
#include "util/text.hpp"
#include "web/compress.hpp"
#include "web/failure.hpp"

namespace kp::web {

namespace fs = std::filesystem;

namespace {

// One file as it was on disk when read, with its compressed forms (empty when not worth it).
struct Entry {
    fs::file_time_type mtime;
    uintmax_t size = 0;
    std::string raw, gzip, brotli;
    std::string etag_base;  // the opening quote and the content's hash; each coding ends it its own way
    std::string content_type;
};

std::mutex cache_mutex;
std::map<std::string, std::shared_ptr<const Entry>> cache;
// One file is read and compressed at a time: a request that comes while the start-up warming
// compresses its file waits for that result instead of compressing the same file again.
std::mutex load_mutex;

std::string content_type_of(const std::string& path) {
    static const std::pair<const char*, const char*> types[] = {
        {".css", "text/css; charset=utf-8"}, {".js", "text/javascript; charset=utf-8"},
        {".png", "image/png"},               {".ico", "image/x-icon"},
        {".svg", "image/svg+xml"},           {".map", "application/json"},
        {".woff2", "font/woff2"},           {".webmanifest", "application/manifest+json"}};
    for (const auto& [ext, type] : types)
        if (path.size() >= std::strlen(ext) && path.compare(path.size() - std::strlen(ext), std::string::npos, ext) == 0)
            return type;
    return "application/octet-stream";
}

// Segments of letters, digits, '.', '_' and '-', none starting with '.', so no name leaves the folder.
bool plain_relative_name(std::string_view rel) {
    if (rel.empty()) return false;
    for (const auto& seg : text::split(rel, '/')) {
        if (seg.empty() || seg[0] == '.') return false;
        for (char c : seg)
            if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '_' && c != '-') return false;
    }
    return true;
}

std::string etag_base_of(const std::string& content) {
    unsigned char digest[16];
    crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(content.data()), content.size(),
                       nullptr, 0);
    return "\"" + text::base64_encode(std::string(reinterpret_cast<char*>(digest), sizeof digest), true);
}

const char* etag_suffix(Encoding e) {
    switch (e) {
        case Encoding::Brotli: return "-br";
        case Encoding::Gzip: return "-gz";
        default: return "";
    }
}

std::shared_ptr<const Entry> load(const fs::path& file, fs::file_time_type mtime, uintmax_t size) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return nullptr;
    std::stringstream buf;
    buf << in.rdbuf();
    auto e = std::make_shared<Entry>();
    e->mtime = mtime;
    e->size = size;
    e->raw = buf.str();
    e->content_type = content_type_of(file.string());
    e->etag_base = etag_base_of(e->raw);
    const bool textual = text::starts_with(e->content_type, "text/") || e->content_type == "image/svg+xml" ||
                         e->content_type == "application/json" || e->content_type == "application/manifest+json";
    if (textual && e->raw.size() >= 256) {
        // Paid once per file and start, not per request. Brotli's level 11 takes four times as
        // long as 10 (seconds for the Bootstrap stylesheet on a busy machine) for 3% fewer bytes.
        e->brotli = brotli(e->raw, 10);
        e->gzip = gzip(e->raw, 9);
    }
    return e;
}

// The cached file, reread when it changed on disk; null when it is not a regular file.
std::shared_ptr<const Entry> lookup(const std::string& rel) {
    const fs::path file = files::to_path(paths().base_dir) / "static" / files::to_path(rel);
    std::error_code ec;
    const auto status = fs::status(file, ec);
    if (ec || !fs::is_regular_file(status)) return nullptr;
    const auto mtime = fs::last_write_time(file, ec);
    const auto size = fs::file_size(file, ec);
    if (ec) return nullptr;
    const auto cached = [&]() -> std::shared_ptr<const Entry> {
        std::lock_guard lock(cache_mutex);
        const auto it = cache.find(rel);
        return it != cache.end() && it->second->mtime == mtime && it->second->size == size ? it->second : nullptr;
    };
    if (auto entry = cached()) return entry;
    std::lock_guard loading(load_mutex);
    if (auto entry = cached()) return entry;
    auto entry = load(file, mtime, size);
    if (!entry) return nullptr;
    std::lock_guard lock(cache_mutex);
    cache[rel] = entry;
    return entry;
}

// If-None-Match compares weakly: W/"x" matches "x".
bool etag_matches(const std::string& if_none_match, const std::string& etag) {
    if (text::trim(if_none_match) == "*") return true;
    for (const auto& tag : text::split(if_none_match, ',')) {
        std::string t = text::trim(tag);
        if (text::starts_with(t, "W/")) t = t.substr(2);
        if (t == etag) return true;
    }
    return false;
}

}  // namespace

Response static_file(Request& req) {
    const std::string rel = req.params.empty() ? "" : req.params[0];
    const auto entry = plain_relative_name(rel) ? lookup(rel) : nullptr;
    if (!entry) return failure_response("NotFound: geen bestand " + req.path, 404);

    // Each coding is a representation of its own with a tag of its own, so a 304 confirms exactly
    // the form that this request would be sent.
    const Encoding e = entry->gzip.empty() ? Encoding::Identity : preferred_encoding(req.header("Accept-Encoding"));
    const std::string etag = entry->etag_base + etag_suffix(e) + "\"";
    Response r;
    r.content_type = entry->content_type;
    r.headers.emplace_back("ETag", etag);
    // Vendor files change only with a release; the program's own scripts are revalidated.
    r.headers.emplace_back("Cache-Control", text::starts_with(rel, "vendor/") ? "public, max-age=31536000, immutable"
                                                                              : "no-cache");
    if (!entry->gzip.empty()) r.headers.emplace_back("Vary", "Accept-Encoding");
    if (etag_matches(req.header("If-None-Match"), etag)) {
        r.status = 304;
        return r;
    }
    if (e == Encoding::Identity) {
        r.body = entry->raw;
        return r;
    }
    r.body = e == Encoding::Brotli ? entry->brotli : entry->gzip;
    r.headers.emplace_back("Content-Encoding", encoding_name(e));
    return r;
}

void warm_static_files() {
    const fs::path root = files::to_path(paths().base_dir) / "static";
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (!it->is_regular_file(ec)) continue;
        const std::string rel = fs::relative(it->path(), root, ec).generic_string();
        if (!ec && plain_relative_name(rel)) lookup(rel);
    }
}

}  // namespace kp::web
