/*
 * Builds iCalendar lines in two separate steps: escape_text makes a value fit for a TEXT property,
 * and append_line joins it to its name and folds the result by bytes.
 */
#include "util/ical.hpp"

namespace kp::ical {

std::string escape_text(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    for (size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        switch (c) {
            case '\\': out += "\\\\"; break;
            case ';': out += "\\;"; break;
            case ',': out += "\\,"; break;
            // CR LF counts as one break, so it gives a single \n; a lone CR gives one too.
            case '\r':
                if (i + 1 < value.size() && value[i + 1] == '\n') ++i;
                out += "\\n";
                break;
            case '\n': out += "\\n"; break;
            default: out += c;
        }
    }
    return out;
}

namespace {

constexpr size_t MAX_OCTETS = 75;

bool continuation_byte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

void append_line(std::string& out, std::string_view name, std::string_view value) {
    std::string line;
    line.reserve(name.size() + 1 + value.size());
    line.append(name).append(":").append(value);
    // A continuation line starts with one space, which counts towards its 75 octets.
    size_t start = 0, room = MAX_OCTETS;
    // A line of 160 octets comes out as 75, then a space and 74, then a space and 11; exactly 75
    // stays whole. line[cut] would open the next piece, so the cut moves back while that byte
    // continues a character.
    while (line.size() - start > room) {
        size_t cut = start + room;
        while (cut > start && continuation_byte(line[cut])) --cut;
        out.append(line, start, cut - start).append("\r\n ");
        start = cut;
        room = MAX_OCTETS - 1;
    }
    out.append(line, start, std::string::npos).append("\r\n");
}

}  // namespace kp::ical
