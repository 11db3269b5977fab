// Text helpers on what visitors type: UTF-8 checks, Unicode trimming and lower-casing, whole numbers.
#include <gtest/gtest.h>

#include <string>

#include "util/text.hpp"

namespace {

using namespace kp;

// Runs the kp::text helpers over tables of typed input and compares the exact bytes or values that
// come back. The helpers get plain strings and are called independently, so the tests share no
// state and can run in any order. In the table-driven tests a mismatch is recorded without ending
// the loop, and the row's name or input is printed with it.
TEST(Text, TrimRemovesUnicodeWhiteSpaceAtBothEndsOnly) {
    struct Case {
        const char* name;
        std::string in, out;
    };
    // The last row ends in the first two bytes of U+2003 (E2 80 83) and then a plain space. Only
    // the space may go, so trimming from the back has to recognise whole characters, not single
    // bytes.
    const Case cases[] = {
        {"ascii blanks and line ends", " \t Jan \r\n", "Jan"},
        {"no-break space in front", "\u00A0Élise", "Élise"},
        {"ideographic and narrow no-break space", "\u3000名前\u202F", "名前"},
        {"inner spaces stay", " Jan  de\u00A0Vries ", "Jan  de\u00A0Vries"},
        {"only white space", "\u00A0 \u2003", ""},
        {"zero-width space is no white space", "\u200BJan", "\u200BJan"},
        {"invalid byte at the end stays", "Jan \xC3", "Jan \xC3"},
        {"truncated sequence before a space", "Jan\xE2\x80 ", "Jan\xE2\x80"},
    };
    for (const auto& c : cases) EXPECT_EQ(text::trim(c.in), c.out) << c.name;
}

TEST(Text, LowerMapsLatinGreekAndCyrillicCapitals) {
    struct Case {
        std::string in, out;
    };
    // Lower-casing can change the byte length: İ shrinks from two bytes to one, and Ⱥ grows from
    // two to three. A result of the same size as the input cannot be assumed.
    const Case cases[] = {
        {"ÉLISE@Voorbeeld.NL", "élise@voorbeeld.nl"},
        {"ÀÖØÞ×ß", "àöøþ×ß"},                 // × is no letter, ß has no single capital
        {"ĀĲŁŊŸŽ", "āĳłŋÿž"},                 // Latin Extended-A, both pair parities and Ÿ
        {"İstanbul", "istanbul"},             // the dotted capital I
        {"ǄǅƏȺ", "ǆǆəⱥ"},                     // Latin Extended-B, one letter leaves the block
        {"ẞ ỆÝ", "ß ệý"},                     // Latin Extended Additional
        {"ΆΘΗΝΑ ΣΟΦΊΑ", "άθηνα σοφία"},       // Greek: final sigma stays σ (simple mapping)
        {"МОСКВА Ёж Ґ", "москва ёж ґ"},        // Cyrillic
        {"ՀԱՅ", "հայ"},                       // Armenian
        {"jan@example.com 123", "jan@example.com 123"},
        {"A\xFF" "B", "a\xFF" "b"},           // an invalid byte passes unchanged
    };
    for (const auto& c : cases) EXPECT_EQ(text::lower(c.in), c.out) << c.in;
}

TEST(Text, ValidUtf8RefusesEveryMalformedSequence) {
    struct Case {
        const char* name;
        std::string in;
        bool valid;
    };
    // Well-formed bit patterns are not enough: C0 AF and E0 80 AF would both decode to 0x2F, ED A0
    // 80 to U+D800 and F4 90 80 80 to U+110000.
    const Case cases[] = {
        {"ascii", "Jan", true},
        {"two, three and four bytes", "é€😀", true},
        {"lone continuation byte", "a\x80", false},
        {"truncated at the end", "\xE2\x82", false},
        {"overlong slash", "\xC0\xAF", false},
        {"overlong three bytes", "\xE0\x80\xAF", false},
        {"surrogate", "\xED\xA0\x80", false},
        {"above U+10FFFF", "\xF4\x90\x80\x80", false},
        {"latin-1 byte", "caf\xE9", false},
    };
    for (const auto& c : cases) EXPECT_EQ(text::valid_utf8(c.in), c.valid) << c.name;
}

TEST(Text, HasControlFindsC0DelAndC1Only) {
    struct Case {
        const char* name;
        std::string in;
        bool control;
    };
    const Case cases[] = {
        {"letters and signs", "Jan-Élise 😀", false},
        {"no-break space", "Jan\u00A0Jansen", false},
        {"NUL", std::string("Jan\0", 4), true},
        {"tab", "Jan\tJansen", true},
        {"DEL", "Jan\x7F", true},
        {"next line U+0085", "Jan\xC2\x85", true},
        {"a lone byte 0x85 is no character", "Jan\x85", false},
    };
    for (const auto& c : cases) EXPECT_EQ(text::has_control(c.in), c.control) << c.name;
}

TEST(Text, ParseIntTakesOneOptionalSign) {
    struct Case {
        const char* in;
        std::optional<long long> out;
    };
    // White space around the number is dropped, but one trailing letter or a second sign refuses
    // the whole text.
    const Case cases[] = {
        {"7", 7}, {" -7 ", -7}, {"+7", 7}, {"\u00A012", 12}, {"+-7", std::nullopt}, {"-+7", std::nullopt},
        {"++7", std::nullopt}, {"+", std::nullopt}, {"-", std::nullopt}, {"7x", std::nullopt}, {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(text::parse_int(c.in), c.out) << c.in;
}

TEST(Text, Utf8PrefixCountsCharactersAndNeverSplitsOne) {
    EXPECT_EQ(text::utf8_prefix("abc", 2), "ab");
    EXPECT_EQ(text::utf8_prefix("abc", 5), "abc");
    EXPECT_EQ(text::utf8_prefix("abc", 0), "");
    // Three characters here are 2 + 2 + 4 = 8 bytes; a cut after three bytes would fall inside the
    // second é.
    EXPECT_EQ(text::utf8_prefix("éé😱x", 3), "éé😱");
    EXPECT_EQ(text::utf8_prefix("😱😱", 1), "😱");
}

}  // namespace
