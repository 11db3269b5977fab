// iCalendar (RFC 5545) content lines: text values escaped, lines folded at 75 octets, CRLF.
#pragma once
#include <string>
#include <string_view>

namespace kp::ical {

// A TEXT value: backslash, semicolon and comma escaped, line breaks written as \n.
std::string escape_text(std::string_view value);

// Appends "NAME:value" and CRLF, folded so that no line exceeds 75 octets; a fold never falls
// inside a UTF-8 character. The value is written as given (escape TEXT values first).
void append_line(std::string& out, std::string_view name, std::string_view value);

}  // namespace kp::ical
