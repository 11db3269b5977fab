// Unicode-aware trimming and cutting of user texts.
#include <gtest/gtest.h>

#include "util/text.hpp"

namespace {

using namespace kp;

TEST(Text, TrimUnicodeRemovesEveryKindOfBlankAtBothEndsOnly) {
    struct Case {
        const char* name;
        std::string in, out;
    };
    const Case cases[] = {
        {"ASCII blanks", " \t\r\n hoi \v\f", "hoi"},
        {"no-break and ideographic spaces", "\xC2\xA0hoi\xE3\x80\x80", "hoi"},
        {"en space and line separator", "\xE2\x80\x82hoi\xE2\x80\xA8", "hoi"},
        {"blanks inside stay", "\xC2\xA0" "a \xC2\xA0 b ", "a \xC2\xA0 b"},
        {"only blanks", " \xE2\x80\x83 \xC2\xA0", ""},
        {"a letter ending in the same byte as a space stays", "h\xC3\xA0", "h\xC3\xA0"},
        {"zero-width space is no blank", "\xE2\x80\x8Bhoi", "\xE2\x80\x8Bhoi"},
        {"emoji stay", " 🔥 ", "🔥"},
    };
    for (const auto& c : cases) EXPECT_EQ(text::trim_unicode(c.in), c.out) << c.name;
}

TEST(Text, Utf8PrefixCountsCharactersAndNeverSplitsOne) {
    EXPECT_EQ(text::utf8_prefix("abc", 2), "ab");
    EXPECT_EQ(text::utf8_prefix("abc", 5), "abc");
    EXPECT_EQ(text::utf8_prefix("abc", 0), "");
    EXPECT_EQ(text::utf8_prefix("éé😱x", 3), "éé😱");
    EXPECT_EQ(text::utf8_prefix("😱😱", 1), "😱");
}

}  // namespace
