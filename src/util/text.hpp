// Small text helpers shared by every layer.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kp::text {

// Removes Unicode white space (the no-break space included) from both ends.
std::string trim(std::string_view s);
// Lower-cases ASCII letters only (as the database's NOCASE compares); for protocol text such as headers.
std::string lower_ascii(std::string_view s);
// Lower-cases Latin, Greek, Cyrillic and Armenian letters code point by code point (Unicode's simple
// mapping); other characters and invalid bytes stay as they are.
std::string lower(std::string_view s);
// Strict UTF-8: no overlong forms, surrogates or values above U+10FFFF.
bool valid_utf8(std::string_view s);
// Whether a text holds a control character (U+0000-U+001F, U+007F-U+009F: NUL, line breaks,
// tabs, escapes), which has no place in a name; invalid bytes are not counted.
bool has_control(std::string_view s);
std::string html_escape(std::string_view s);
// Escapes for data placed inside <script type="application/json">: <, >, & and U+2028/9.
std::string json_for_script(std::string_view json_text);
// A whole number with optional sign and surrounding white space; absent otherwise.
std::optional<long long> parse_int(std::string_view s);
std::vector<std::string> split(std::string_view s, char sep);
bool starts_with(std::string_view s, std::string_view prefix);
// Number of Unicode code points of a UTF-8 text.
size_t utf8_length(std::string_view s);
// At most n code points of a UTF-8 text, so a cut never splits a character.
std::string utf8_prefix(std::string_view s, size_t n);
// Percent-encoding of everything but letters, digits and "-._~", for a query parameter's value.
std::string url_encode(std::string_view s);
std::string base64_encode(std::string_view bytes, bool url_safe = false);
std::optional<std::string> base64_decode(std::string_view text, bool url_safe = false);

}  // namespace kp::text
