// iCalendar content lines: escaping of TEXT values and folding at 75 octets.
#include <gtest/gtest.h>

#include "util/ical.hpp"
#include "util/text.hpp"

namespace {

using namespace kp;

// Each row pairs an input with the text it must become, and the row's name is printed when the
// comparison fails. In the backslash row the input is a, backslash, comma, b. The backslash is
// doubled and the comma gets one of its own, three backslashes in all. Escaping the comma first
// would double that new backslash too.
TEST(IcalText, EscapesBackslashSemicolonCommaAndLineBreaks) {
    struct Case {
        const char* name;
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"plain", "New York/NJ", "New York/NJ"},
        {"comma", "WK 2026, Groep A", "WK 2026\\, Groep A"},
        {"semicolon", "a;b", "a\\;b"},
        {"backslash first, so its escapes stay single", "a\\,b", "a\\\\\\,b"},
        {"line feed", "a\nb", "a\\nb"},
        {"carriage return and line feed as one", "a\r\nb", "a\\nb"},
        {"colon stays", "12:00", "12:00"},
    };
    for (const auto& c : cases) EXPECT_EQ(ical::escape_text(c.in), c.out) << c.name;
}

// Unfolds as a reader does: CRLF followed by one space joins the lines.
std::string unfold(const std::string& folded) {
    std::string out;
    for (size_t i = 0; i < folded.size(); ++i) {
        // At the closing CRLF compare sees two characters instead of three, so it does not match
        // and the line's real ending stays in the result.
        if (folded.compare(i, 3, "\r\n ") == 0) {
            // Two here and one from the loop's own step pass over the three characters of the
            // fold.
            i += 2;
            continue;
        }
        out += folded[i];
    }
    return out;
}

// "SUMMARY:" takes 8 octets, so 67 remain on the first line. With two-octet characters 33 of them
// fit, making 74 octets, and the 34th would straddle the limit, so that line has to end one octet
// early.
TEST(IcalLine, FoldsAtSeventyFiveOctetsNeverInsideACharacter) {
    const std::string ascii(200, 'x');
    std::string umlauts;
    for (int i = 0; i < 60; ++i) umlauts += "ë";  // two octets each
    for (const std::string& value : {std::string("kort"), std::string(70, 'y'), std::string(71, 'y'), ascii, umlauts,
                                     std::string("Bosnië & Herzegovina – Curaçao – Saoedi-Arabië – Kaapverdië – 🏆🏆🏆")}) {
        std::string out;
        ical::append_line(out, "SUMMARY", value);
        SCOPED_TRACE(value);
        ASSERT_TRUE(text::starts_with(out, "SUMMARY:"));
        ASSERT_EQ(out.substr(out.size() - 2), "\r\n");
        EXPECT_EQ(unfold(out), "SUMMARY:" + value + "\r\n");
        // A continuation line is measured with its leading space, which counts towards the 75
        // octets. Checking each piece as UTF-8 on its own exposes a character cut in two, which
        // the unfolded text would hide.
        for (size_t start = 0, end; (end = out.find("\r\n", start)) != std::string::npos; start = end + 2) {
            const std::string line = out.substr(start, end - start);
            EXPECT_LE(line.size(), 75u);
            EXPECT_TRUE(text::valid_utf8(line)) << line;
        }
    }
    std::string exact;
    ical::append_line(exact, "X", std::string(73, 'z'));  // 75 octets: one line
    EXPECT_EQ(exact.find("\r\n "), std::string::npos);
}

}  // namespace
