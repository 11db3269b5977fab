/*
 * Converts and escapes text byte by byte, without consulting the locale, and leaves base64 to
 * libsodium. The functions share no state and return new strings, so they can be called from
 * several threads at once. Input that cannot be parsed or decoded gives an empty optional instead
 * of an exception.
 */
#include "util/text.hpp"

#include <sodium.h>

#include <cctype>
#include <charconv>

namespace kp::text {

std::string lower_ascii(std::string_view s) {
    std::string out(s);
    // Bytes of multi-byte UTF-8 characters lie outside A-Z and pass through unchanged.
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

std::string html_escape(std::string_view s) {
    std::string out;
    out.reserve(s.size() + 16);
    for (char c : s) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default: out += c;
        }
    }
    return out;
}

std::string json_for_script(std::string_view s) {
    std::string out;
    out.reserve(s.size() + 16);
    for (size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '<') out += "\\u003c";
        else if (c == '>') out += "\\u003e";
        else if (c == '&') out += "\\u0026";
        else if (c == '\xE2' && i + 2 < s.size() && s[i + 1] == '\x80' &&
                 (s[i + 2] == '\xA8' || s[i + 2] == '\xA9')) {
            out += s[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
            i += 2;
        } else out += c;
    }
    return out;
}

std::optional<long long> parse_int(std::string_view s) {
    // The trimmed copy needs a name of its own, because the view below points into it.
    std::string t = trim(s);
    std::string_view v = t;
    // from_chars reads a leading "-" itself, so after a "+" only a digit may follow ("+-7" is no number).
    if (!v.empty() && v[0] == '+') {
        v.remove_prefix(1);
        if (v.empty() || v[0] < '0' || v[0] > '9') return std::nullopt;
    }
    long long out = 0;
    const auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), out);
    // The whole text must be consumed, so "12a" is refused, as are an empty text and a number too
    // large for long long.
    if (ec != std::errc() || p != v.data() + v.size()) return std::nullopt;
    return out;
}

std::vector<std::string> split(std::string_view s, char sep) {
    std::vector<std::string> out;
    size_t start = 0;
    // Runs one step past the end to emit the last piece: "a,,b" gives "a", "" and "b", and an
    // empty text gives one empty piece.
    for (size_t i = 0; i <= s.size(); ++i) {
        if (i == s.size() || s[i] == sep) {
            out.emplace_back(s.substr(start, i - start));
            start = i + 1;
        }
    }
    return out;
}

// substr clamps to the text's length, so a text shorter than the prefix simply compares unequal.
bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

std::string url_encode(std::string_view s) {
    static const char HEX[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(s.size());
    for (const char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        // Setting bit 32 folds capitals onto small letters ('A' 65 becomes 97) and brings no other
        // character into the range. Bytes from 128 up keep their high bit and are encoded.
        if ((c >= '0' && c <= '9') || ((c | 32) >= 'a' && (c | 32) <= 'z') || c == '-' || c == '.' || c == '_' || c == '~') {
            out += ch;
        } else {
            out += '%';
            out += HEX[c >> 4];
            out += HEX[c & 15];
        }
    }
    return out;
}

std::string base64_encode(std::string_view bytes, bool url_safe) {
    const int variant = url_safe ? sodium_base64_VARIANT_URLSAFE_NO_PADDING : sodium_base64_VARIANT_ORIGINAL;
    // The length from libsodium includes the final zero, which the resize below cuts off again.
    std::string out(sodium_base64_encoded_len(bytes.size(), variant), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                      bytes.size(), variant);
    out.resize(std::char_traits<char>::length(out.c_str()));
    return out;
}

std::optional<std::string> base64_decode(std::string_view text, bool url_safe) {
    const int variant = url_safe ? sodium_base64_VARIANT_URLSAFE_NO_PADDING : sodium_base64_VARIANT_ORIGINAL;
    // Decoding never lengthens: four characters give at most three bytes, so the text's size is
    // room enough.
    std::string out(text.size(), '\0');
    size_t len = 0;
    // With no characters to ignore and no end pointer, anything left over, such as a line break,
    // makes the decoding fail.
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                          text.size(), nullptr, &len, nullptr, variant) != 0)
        return std::nullopt;
    out.resize(len);
    return out;
}

std::string utf8_prefix(std::string_view s, size_t n) {
    size_t count = 0, i = 0;
    for (; i < s.size(); ++i) {
        // Continuation bytes (10xxxxxx) are not counted, so the loop stops only at the first byte
        // of character n + 1. For "éx" (C3 A9 78) and n = 1 it stops at index 2 and keeps both
        // bytes of the "é".
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
            if (count == n) break;
            ++count;
        }
    }
    return std::string(s.substr(0, i));
}

}  // namespace kp::text
