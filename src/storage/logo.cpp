/*
 * Supplies the default logo as a data URL and decides which logo and site addresses are
 * acceptable. The picture passes through three steps on first use: pixels are computed, wrapped as
 * PNG chunks around an uncompressed zlib stream, and base64-encoded into a string kept from then
 * on. The address half is separate: a logo may be empty, an embedded picture or a web address, and
 * for the last the host is first reduced to one plain spelling so that it can be compared with
 * loopback names and the caller's own hosts.
 */
#include "storage/logo.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string_view>
#include <vector>

#include "util/text.hpp"

namespace kp::storage {

// The built-in logo: a football drawn at first use and encoded as an uncompressed PNG, so the
// program ships no image file for it.
namespace {

// The radii in draw_football are pixel figures fitted to this size: the centre is at 12, and
// radius 11.4 leaves a margin of 0.6. Another size moves the centre but does not scale the ball.
constexpr int LOGO_SIZE = 24;

struct Rgba {
    uint8_t r, g, b, a;
};

struct Point {
    double x, y;
};

// Projects p onto the line and clamps t to the segment's ends. From (0,0) to (4,0), the point
// (6,0) gives t = 1.5, clamped to 1, so the distance is 2. The ends must differ, or the division
// is by zero.
double distance_to_segment(Point p, Point a, Point b) {
    const double dx = b.x - a.x, dy = b.y - a.y;
    double t = ((p.x - a.x) * dx + (p.y - a.y) * dy) / (dx * dx + dy * dy);
    t = std::clamp(t, 0.0, 1.0);
    return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

// A point is inside when no edge has it on the negative side; points on an edge count as inside.
// The corners must come in increasing angle, as draw_football makes them: in reverse order
// interior points would fail.
bool inside_convex(Point p, const std::array<Point, 5>& poly) {
    for (size_t i = 0; i < poly.size(); ++i) {
        const Point a = poly[i], b = poly[(i + 1) % poly.size()];
        if ((b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x) < 0) return false;
    }
    return true;
}

// White ball, dark outline, a dark centre pentagon with seams to five dark patches at the rim.
std::vector<Rgba> draw_football() {
    constexpr double PI = 3.14159265358979323846;
    const Point c{LOGO_SIZE / 2.0, LOGO_SIZE / 2.0};
    const double radius = 11.4, outline = 1.0, pentagon = 4.2, seam_end = 8.0, patch_at = 10.4, patch_r = 2.6;
    auto at = [&](double angle, double r) { return Point{c.x + r * std::cos(angle), c.y + r * std::sin(angle)}; };
    std::array<Point, 5> centre{};
    std::array<Point, 5> seam_outer{}, patches{};
    for (int k = 0; k < 5; ++k) {
        // Angles start at -90 degrees, which is up because y grows downward, so the first pentagon
        // corner is at (12, 7.8). Seams follow the corner angles, and the patches sit 36 degrees
        // on, halfway between them.
        const double angle = -PI / 2 + k * 2 * PI / 5;
        centre[k] = at(angle, pentagon);
        seam_outer[k] = at(angle, seam_end);
        patches[k] = at(angle + PI / 5, patch_at);
    }
    const Rgba white{255, 255, 255, 255}, dark{33, 37, 41, 255};
    constexpr int SAMPLES = 4;  // per axis, for smooth edges
    std::vector<Rgba> image(LOGO_SIZE * LOGO_SIZE);
    for (int y = 0; y < LOGO_SIZE; ++y) {
        for (int x = 0; x < LOGO_SIZE; ++x) {
            int covered = 0;
            double r = 0, g = 0, b = 0;
            for (int sy = 0; sy < SAMPLES; ++sy) {
                for (int sx = 0; sx < SAMPLES; ++sx) {
                    // Samples lie at the centres of a 4 by 4 grid in the pixel, at offsets 0.125,
                    // 0.375, 0.625 and 0.875.
                    const Point p{x + (sx + 0.5) / SAMPLES, y + (sy + 0.5) / SAMPLES};
                    const double d = std::hypot(p.x - c.x, p.y - c.y);
                    if (d > radius) continue;
                    bool is_dark = d > radius - outline || inside_convex(p, centre);
                    for (int k = 0; k < 5 && !is_dark; ++k)
                        is_dark = distance_to_segment(p, centre[k], seam_outer[k]) < 0.5 ||
                                  std::hypot(p.x - patches[k].x, p.y - patches[k].y) < patch_r;
                    const Rgba& col = is_dark ? dark : white;
                    ++covered;
                    r += col.r;
                    g += col.g;
                    b += col.b;
                }
            }
            // A pixel wholly outside the ball stays zero, hence transparent, and the averages
            // below never divide by zero.
            if (covered == 0) continue;
            // Colour is averaged over the covered samples only, because PNG colour is not
            // premultiplied by alpha; dividing by all 16 would darken the rim. With 8 samples
            // covered, alpha is 8 * 255 / 16 = 127.
            image[y * LOGO_SIZE + x] = {static_cast<uint8_t>(std::lround(r / covered)),
                                        static_cast<uint8_t>(std::lround(g / covered)),
                                        static_cast<uint8_t>(std::lround(b / covered)),
                                        static_cast<uint8_t>(covered * 255 / (SAMPLES * SAMPLES))};
        }
    }
    return image;
}

uint32_t crc32(const std::string& bytes) {
    uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char byte : bytes) {
        crc ^= byte;
        // The subtraction yields all ones when the low bit is set and zero otherwise, so the
        // polynomial is applied without a branch.
        for (int i = 0; i < 8; ++i) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return crc ^ 0xFFFFFFFFu;
}

// Both sums are reduced at each byte, so neither can overflow. The single byte 97 gives a = 98 and
// b = 98, that is 0x00620062.
uint32_t adler32(const std::string& bytes) {
    uint32_t a = 1, b = 0;
    for (unsigned char byte : bytes) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    return (b << 16) | a;
}

void put_u32_be(std::string& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((v >> shift) & 0xFF));
}

// The length counts the data alone, while the checksum covers type and data. The type must be four
// characters.
void put_chunk(std::string& png, const char* type, const std::string& data) {
    put_u32_be(png, static_cast<uint32_t>(data.size()));
    const std::string body = type + data;
    png += body;
    put_u32_be(png, crc32(body));
}

// zlib stream of stored (uncompressed) deflate blocks.
std::string zlib_stored(const std::string& raw) {
    std::string out = "\x78\x01";
    constexpr size_t MAX_BLOCK = 65535;
    size_t pos = 0;
    // The body runs at least once, so empty input still gets the final block that the format
    // requires.
    do {
        const size_t len = std::min(MAX_BLOCK, raw.size() - pos);
        const bool last = pos + len == raw.size();
        out.push_back(last ? 1 : 0);
        // Length and its complement go low byte first, unlike the closing checksum. The logo's 24
        // rows of 97 bytes make 2328, or 0x0918, written 18 09 E7 F6.
        out.push_back(static_cast<char>(len & 0xFF));
        out.push_back(static_cast<char>(len >> 8));
        out.push_back(static_cast<char>(~len & 0xFF));
        out.push_back(static_cast<char>((~len >> 8) & 0xFF));
        out.append(raw, pos, len);
        pos += len;
    } while (pos < raw.size());
    put_u32_be(out, adler32(raw));
    return out;
}

// The image must hold width * height pixels, row by row from the top.
std::string encode_png(const std::vector<Rgba>& image, int width, int height) {
    std::string png = "\x89PNG\r\n\x1a\n";
    std::string ihdr;
    put_u32_be(ihdr, static_cast<uint32_t>(width));
    put_u32_be(ihdr, static_cast<uint32_t>(height));
    // The explicit length keeps the zero bytes, at the first of which a plain literal would end.
    ihdr += std::string("\x08\x06\x00\x00\x00", 5);  // 8 bits, RGBA, deflate, no filter, no interlace
    put_chunk(png, "IHDR", ihdr);
    std::string raw;
    for (int y = 0; y < height; ++y) {
        raw.push_back('\0');  // filter type None
        for (int x = 0; x < width; ++x) {
            const Rgba& p = image[y * width + x];
            raw += {static_cast<char>(p.r), static_cast<char>(p.g), static_cast<char>(p.b), static_cast<char>(p.a)};
        }
    }
    put_chunk(png, "IDAT", zlib_stored(raw));
    put_chunk(png, "IEND", "");
    return png;
}

}  // namespace

// The static is initialised once, even when threads call together, and the reference stays valid
// while the program runs.
const std::string& default_logo_url() {
    static const std::string url =
        "data:image/png;base64," + text::base64_encode(encode_png(draw_football(), LOGO_SIZE, LOGO_SIZE));
    return url;
}

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool all_digits(std::string_view s) { return !s.empty() && std::all_of(s.begin(), s.end(), is_digit); }

// Four decimal parts of 0..255 without leading zeros: the only numeric host kept, since a browser
// reads every other numeric form (one number, hex, octal, fewer parts) as some IPv4 address too.
bool dotted_quad(std::string_view host) {
    // Counts the dots passed, so the last part must be reached at 3: 1.2.3 ends at 2 and fails.
    // The length test comes before stoi, which therefore cannot overflow.
    int parts = 0;
    for (size_t start = 0;; ++parts) {
        const size_t dot = host.find('.', start);
        const std::string_view part = host.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        if (!all_digits(part) || part.size() > 3 || (part.size() > 1 && part[0] == '0') || std::stoi(std::string(part)) > 255)
            return false;
        if (dot == std::string_view::npos) return parts == 3;
        start = dot + 1;
    }
}

// Expects the lower-case host from url_host. A name that merely begins with 127. is not caught,
// since it is no dotted quad.
bool loopback(const std::string& host) {
    return host == "localhost" || host.ends_with(".localhost") || host == "0.0.0.0" ||
           (dotted_quad(host) && host.starts_with("127."));
}

// The base64 of an uploaded logo: whole groups of four, padding only at the end.
bool base64_text(std::string_view s) {
    if (s.empty() || s.size() % 4 != 0) return false;
    // At most two signs count as padding; a third falls among the checked characters and fails.
    const size_t padding = s.ends_with("==") ? 2 : s.ends_with('=') ? 1 : 0;
    return std::all_of(s.begin(), s.end() - static_cast<std::ptrdiff_t>(padding), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || is_digit(c) || c == '+' || c == '/';
    });
}

constexpr size_t MAX_ADDRESS = 2048;

// svg+xml is among them: the logo is only ever the source of an <img>, where a browser runs no
// script of the picture and loads nothing it refers to, and no browser opens a data: address as a
// page any more.
bool picture_data_url(std::string_view url) {
    constexpr std::string_view SUBTYPES[] = {"png", "jpeg", "gif", "webp", "svg+xml"};
    for (const std::string_view subtype : SUBTYPES) {
        const std::string prefix = "data:image/" + std::string(subtype) + ";base64,";
        if (!url.starts_with(prefix)) continue;
        const std::string_view data = url.substr(prefix.size());
        // Base64 turns every three bytes, the last group rounded up, into four characters: a limit
        // of 10 bytes would allow 16. The size is tested before the text is scanned.
        return data.size() <= (MAX_LOGO_BYTES + 2) / 3 * 4 && base64_text(data);
    }
    return false;
}

}  // namespace

// Returns the host in lower case without its port, or nothing when the address is not plain http
// or https. A host written LocalHost with port 80 gives localhost.
std::optional<std::string> url_host(std::string_view url) {
    // Browsers drop tabs and line breaks anywhere in an address and read a backslash as a slash.
    for (const char c : url)
        if (static_cast<unsigned char>(c) <= 0x20 || static_cast<unsigned char>(c) >= 0x7F || c == '\\') return std::nullopt;
    const std::string lower = text::lower_ascii(url);
    const size_t start = lower.starts_with("https://") ? 8 : lower.starts_with("http://") ? 7 : 0;
    if (start == 0) return std::nullopt;
    const size_t end = lower.find_first_of("/?#", start);
    const std::string authority = lower.substr(start, end == std::string::npos ? std::string::npos : end - start);
    // User names, percent escapes and IPv6 brackets are refused, so the first colon can only
    // introduce a port.
    if (authority.empty() || authority.find_first_of("@%[]") != std::string::npos) return std::nullopt;
    const size_t colon = authority.find(':');
    std::string host = authority.substr(0, colon);
    if (colon != std::string::npos) {
        const std::string port = authority.substr(colon + 1);
        if (port.size() > 5 || (!port.empty() && !all_digits(port))) return std::nullopt;
    }
    // A closing dot names the same host, so it goes before any comparison.
    if (host.ends_with('.')) host.pop_back();
    if (host.empty() || host.front() == '.' || host.find("..") != std::string::npos) return std::nullopt;
    for (const char c : host)
        if (!((c >= 'a' && c <= 'z') || is_digit(c) || c == '-' || c == '.')) return std::nullopt;
    // Browsers take a host for an IPv4 address when its last label is numeric, so that label
    // decides: 1.0x10 is refused, 4you.net kept.
    const std::string_view last = std::string_view(host).substr(host.rfind('.') == std::string::npos ? 0 : host.rfind('.') + 1);
    const bool numeric = all_digits(last) || last.starts_with("0x");
    if (numeric && !dotted_quad(host)) return std::nullopt;
    return host;
}

// The entries of own_hosts must be lower case and without port, as they are compared exactly with
// the result of url_host.
bool valid_logo_address(std::string_view url, const std::vector<std::string>& own_hosts) {
    if (url.empty()) return true;
    if (url.starts_with("data:")) return picture_data_url(url);
    if (url.size() > MAX_ADDRESS) return false;
    const auto host = url_host(url);
    return host && !loopback(*host) && std::find(own_hosts.begin(), own_hosts.end(), *host) == own_hosts.end();
}

// Checks form only and does not examine the host. The scheme must be in lower case, and empty text
// fails.
bool valid_site_url(std::string_view url) {
    return (url.starts_with("http://") || url.starts_with("https://")) && url.size() <= 2048 && !text::has_control(url);
}

}  // namespace kp::storage
