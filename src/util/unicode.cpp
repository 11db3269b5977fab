// The text helpers that have to know Unicode: checking UTF-8 and control characters, counting,
// trimming and lower-casing.
// Everything here is one pass over the text; invalid bytes are never changed, only passed on.
#include <array>
#include <cstdint>

#include "util/text.hpp"

namespace kp::text {

namespace {

// The code point that starts at s[i] and its length in bytes; length 0 for an invalid sequence
// (overlong forms, surrogates and values above U+10FFFF included).
struct Decoded {
    char32_t cp = 0;
    size_t len = 0;
};

Decoded decode(std::string_view s, size_t i) {
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char b0 = byte(i);
    if (b0 < 0x80) return {b0, 1};
    size_t len = 0;
    char32_t cp = 0, min = 0;
    if (b0 >= 0xC2 && b0 <= 0xDF) len = 2, cp = b0 & 0x1F, min = 0x80;
    else if (b0 >= 0xE0 && b0 <= 0xEF) len = 3, cp = b0 & 0x0F, min = 0x800;
    else if (b0 >= 0xF0 && b0 <= 0xF4) len = 4, cp = b0 & 0x07, min = 0x10000;
    else return {};
    if (i + len > s.size()) return {};
    for (size_t k = 1; k < len; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return {};
        cp = (cp << 6) | (byte(i + k) & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {};
    return {cp, len};
}

void encode(char32_t cp, std::string& out) {
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

// Unicode's White_Space property.
bool is_space(char32_t cp) {
    return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
           (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
           cp == 0x3000;
}

// Simple (one to one) lower-case mappings of UnicodeData.txt for Latin (Basic, Latin-1, Extended-A,
// Extended-B, Extended Additional), Greek and Coptic, Cyrillic and Armenian: the scripts that
// participants' names and addresses use. A table of ranges instead of ICU: about 70 rows against a
// 30 MB library. Each row either adds `delta` to every code point in it, or (Pairs) maps each
// capital, at the parity of `first`, to the small letter right after it.
enum class Rule : uint8_t { Delta, Pairs };

struct CaseRange {
    char32_t first, last;
    Rule rule;
    int32_t delta;
};

constexpr CaseRange CASE_RANGES[] = {
    {0x0041, 0x005A, Rule::Delta, 32},    {0x00C0, 0x00D6, Rule::Delta, 32},   {0x00D8, 0x00DE, Rule::Delta, 32},
    {0x0100, 0x012F, Rule::Pairs, 1},     {0x0130, 0x0130, Rule::Delta, -199}, {0x0132, 0x0137, Rule::Pairs, 1},
    {0x0139, 0x0148, Rule::Pairs, 1},     {0x014A, 0x0177, Rule::Pairs, 1},    {0x0178, 0x0178, Rule::Delta, -121},
    {0x0179, 0x017E, Rule::Pairs, 1},     {0x0181, 0x0181, Rule::Delta, 210},  {0x0182, 0x0185, Rule::Pairs, 1},
    {0x0186, 0x0186, Rule::Delta, 206},   {0x0187, 0x0187, Rule::Delta, 1},    {0x0189, 0x018A, Rule::Delta, 205},
    {0x018B, 0x018B, Rule::Delta, 1},     {0x018E, 0x018E, Rule::Delta, 79},   {0x018F, 0x018F, Rule::Delta, 202},
    {0x0190, 0x0190, Rule::Delta, 203},   {0x0191, 0x0191, Rule::Delta, 1},    {0x0193, 0x0193, Rule::Delta, 205},
    {0x0194, 0x0194, Rule::Delta, 207},   {0x0196, 0x0196, Rule::Delta, 211},  {0x0197, 0x0197, Rule::Delta, 209},
    {0x0198, 0x0198, Rule::Delta, 1},     {0x019C, 0x019C, Rule::Delta, 211},  {0x019D, 0x019D, Rule::Delta, 213},
    {0x019F, 0x019F, Rule::Delta, 214},   {0x01A0, 0x01A5, Rule::Pairs, 1},    {0x01A6, 0x01A6, Rule::Delta, 218},
    {0x01A7, 0x01A7, Rule::Delta, 1},     {0x01A9, 0x01A9, Rule::Delta, 218},  {0x01AC, 0x01AC, Rule::Delta, 1},
    {0x01AE, 0x01AE, Rule::Delta, 218},   {0x01AF, 0x01AF, Rule::Delta, 1},    {0x01B1, 0x01B2, Rule::Delta, 217},
    {0x01B3, 0x01B6, Rule::Pairs, 1},     {0x01B7, 0x01B7, Rule::Delta, 219},  {0x01B8, 0x01B8, Rule::Delta, 1},
    {0x01BC, 0x01BC, Rule::Delta, 1},     {0x01C4, 0x01C4, Rule::Delta, 2},    {0x01C5, 0x01C5, Rule::Delta, 1},
    {0x01C7, 0x01C7, Rule::Delta, 2},     {0x01C8, 0x01C8, Rule::Delta, 1},    {0x01CA, 0x01CA, Rule::Delta, 2},
    {0x01CB, 0x01DC, Rule::Pairs, 1},     {0x01DE, 0x01EF, Rule::Pairs, 1},    {0x01F1, 0x01F1, Rule::Delta, 2},
    {0x01F2, 0x01F2, Rule::Delta, 1},     {0x01F4, 0x01F4, Rule::Delta, 1},    {0x01F6, 0x01F6, Rule::Delta, -97},
    {0x01F7, 0x01F7, Rule::Delta, -56},   {0x01F8, 0x021F, Rule::Pairs, 1},    {0x0220, 0x0220, Rule::Delta, -130},
    {0x0222, 0x0233, Rule::Pairs, 1},     {0x023A, 0x023A, Rule::Delta, 10795}, {0x023B, 0x023B, Rule::Delta, 1},
    {0x023D, 0x023D, Rule::Delta, -163},  {0x023E, 0x023E, Rule::Delta, 10792}, {0x0241, 0x0241, Rule::Delta, 1},
    {0x0243, 0x0243, Rule::Delta, -195},  {0x0244, 0x0244, Rule::Delta, 69},   {0x0245, 0x0245, Rule::Delta, 71},
    {0x0246, 0x024F, Rule::Pairs, 1},
    // Greek and Coptic
    {0x0370, 0x0373, Rule::Pairs, 1},     {0x0376, 0x0376, Rule::Delta, 1},    {0x037F, 0x037F, Rule::Delta, 116},
    {0x0386, 0x0386, Rule::Delta, 38},    {0x0388, 0x038A, Rule::Delta, 37},   {0x038C, 0x038C, Rule::Delta, 64},
    {0x038E, 0x038F, Rule::Delta, 63},    {0x0391, 0x03A1, Rule::Delta, 32},   {0x03A3, 0x03AB, Rule::Delta, 32},
    {0x03CF, 0x03CF, Rule::Delta, 8},     {0x03D8, 0x03EF, Rule::Pairs, 1},    {0x03F4, 0x03F4, Rule::Delta, -60},
    {0x03F7, 0x03F7, Rule::Delta, 1},     {0x03F9, 0x03F9, Rule::Delta, -7},   {0x03FA, 0x03FA, Rule::Delta, 1},
    {0x03FD, 0x03FF, Rule::Delta, -130},
    // Cyrillic, Cyrillic Supplement, Armenian
    {0x0400, 0x040F, Rule::Delta, 80},    {0x0410, 0x042F, Rule::Delta, 32},   {0x0460, 0x0481, Rule::Pairs, 1},
    {0x048A, 0x04BF, Rule::Pairs, 1},     {0x04C0, 0x04C0, Rule::Delta, 15},   {0x04C1, 0x04CE, Rule::Pairs, 1},
    {0x04D0, 0x052F, Rule::Pairs, 1},     {0x0531, 0x0556, Rule::Delta, 48},
    // Latin Extended Additional (Vietnamese, Welsh, the capital sharp s)
    {0x1E00, 0x1E95, Rule::Pairs, 1},     {0x1E9E, 0x1E9E, Rule::Delta, -7615}, {0x1EA0, 0x1EFF, Rule::Pairs, 1},
};

char32_t lower_cp(char32_t cp) {
    // The rows are sorted, so a binary search finds the only row that can hold cp.
    size_t lo = 0, hi = std::size(CASE_RANGES);
    while (lo < hi) {
        const size_t mid = (lo + hi) / 2;
        if (CASE_RANGES[mid].last < cp) lo = mid + 1;
        else hi = mid;
    }
    if (lo == std::size(CASE_RANGES) || CASE_RANGES[lo].first > cp) return cp;
    const CaseRange& r = CASE_RANGES[lo];
    if (r.rule == Rule::Pairs && (cp - r.first) % 2 != 0) return cp;
    return char32_t(int32_t(cp) + r.delta);
}

}  // namespace

bool valid_utf8(std::string_view s) {
    for (size_t i = 0; i < s.size();) {
        const Decoded d = decode(s, i);
        if (d.len == 0) return false;
        i += d.len;
    }
    return true;
}

bool has_control(std::string_view s) {
    for (size_t i = 0; i < s.size();) {
        const Decoded d = decode(s, i);
        if (d.len == 0) {
            ++i;
            continue;
        }
        if (d.cp < 0x20 || (d.cp >= 0x7F && d.cp <= 0x9F)) return true;
        i += d.len;
    }
    return false;
}

size_t utf8_length(std::string_view s) {
    size_t n = 0;
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

std::string trim(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e) {
        const Decoded d = decode(s, b);
        if (d.len == 0 || !is_space(d.cp)) break;
        b += d.len;
    }
    while (e > b) {
        // Step back to the start of the last character (at most three continuation bytes).
        size_t start = e - 1;
        while (start > b && e - start < 4 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
        const Decoded d = decode(s, start);
        if (d.len != e - start || !is_space(d.cp)) break;
        e = start;
    }
    return std::string(s.substr(b, e - b));
}

std::string lower(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        const Decoded d = decode(s, i);
        if (d.len == 0) {
            out += s[i++];
            continue;
        }
        encode(lower_cp(d.cp), out);
        i += d.len;
    }
    return out;
}

}  // namespace kp::text
