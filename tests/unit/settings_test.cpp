// The settings store: plain values, best-third picks and the built-in logo.
#include <gtest/gtest.h>

#include <thread>

#include <nlohmann/json.hpp>

#include "storage/db.hpp"
#include "storage/logo.hpp"
#include "storage/settings.hpp"
#include "support/sql.hpp"
#include "support/temp_db.hpp"
#include "util/text.hpp"

namespace {

using namespace kp;

// Checks the settings table and what is kept in it: plain text values, session generation counters
// and best-third picks stored as JSON, plus the built-in logo, which is decoded byte by byte.
// Values are written through one storage function and read back through another, or through
// get_setting_val to see the raw text. The tests that use the store each open a TempDb first, so
// they start without rows of their own. A row holding an empty text still counts as a row, so the
// default does not replace it.
TEST(Settings, GetReturnsTheDefaultOnlyWhenTheKeyHasNoRow) {
    kp::testing::TempDb tdb;
    storage::save_setting_val("smtp_host", "");
    EXPECT_EQ(storage::get_setting_val("sync_source", "espn"), "espn");
    EXPECT_EQ(storage::get_setting_val("sync_source"), "");
    EXPECT_EQ(storage::get_setting_val("smtp_host", "mail.example.com"), "");
}

TEST(Settings, SaveReplacesTheValueAndStoresAnyTextVerbatim) {
    kp::testing::TempDb tdb;
    // The quote would end the literal if the value were pasted into SQL text; the line break,
    // double quotes and non-ASCII letter check that nothing is escaped or trimmed.
    const std::string tricky = "x'); DROP TABLE settings; --\n\"ü\"";
    storage::save_setting_val("smtp_user", "first");
    storage::save_setting_val("smtp_user", tricky);

    EXPECT_EQ(storage::get_setting_val("smtp_user"), tricky);
    auto db = storage::get_db();
    // A count of 1 shows that the second save replaced the row and did not add another.
    EXPECT_EQ(sqlite(db).execAndGet("SELECT COUNT(*) FROM settings WHERE key = 'smtp_user'").getInt(), 1);
}

TEST(SessionGens, AbsentIsZeroAndEveryRaiseCountsAlsoAtOnce) {
    kp::testing::TempDb tdb;
    EXPECT_EQ(storage::get_session_gens(7).admin, 0);
    EXPECT_EQ(storage::get_session_gens(7).participant, 0);
    // Puts text that is no number in the counter's row; the raise below must start from 0 and give
    // 1, not fail.
    storage::save_setting_val(storage::participant_session_gen_key(7), "rommel");
    storage::raise_session_gen(storage::participant_session_gen_key(7));
    EXPECT_EQ(storage::get_session_gens(7).participant, 1);  // unreadable counted as 0

    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([] {
            // Eight threads raise ten times each, so 80 is expected. If the read and the write
            // were separate steps, two threads could store the same next number and the total
            // would fall short.
            for (int i = 0; i < 10; ++i) storage::raise_session_gen(storage::ADMIN_SESSION_GEN);
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(storage::get_session_gens(std::nullopt).admin, 80);
    EXPECT_EQ(storage::get_setting_val("admin_session_gen"), "80");
}

TEST(Best3, ReadsNumericKeysWithTextValuesAndSkipsTheRest) {
    kp::testing::TempDb tdb;
    // Broken JSON or JSON that is no object gives no picks at all, while in a valid object each
    // entry is judged alone. In the last case 74 and 87 stay; "x", " 80" and "-81" drop out for
    // their keys, 77 and 79 because their values are not text.
    const struct {
        const char* stored;  // nullptr: no row
        Best3Picks expected;
    } cases[] = {
        {nullptr, {}},
        {"", {}},
        {"{}", {}},
        {"not json", {}},
        {"{\"74\": \"Zweden\"", {}},
        {"[\"Zweden\"]", {}},
        {"\"Zweden\"", {}},
        {"{\"74\": \"Zweden\"}", {{74, "Zweden"}}},
        {"{\"74\":\"Zweden\",\"87\":\"Japan\",\"x\":\"Peru\",\"77\":5,\"79\":null,\" 80\":\"Iran\",\"-81\":\"Irak\"}",
         {{74, "Zweden"}, {87, "Japan"}}},
    };
    // All cases share one database and one key, so the case without a row has to come first; after
    // it, each save overwrites the previous value.
    for (const auto& c : cases) {
        if (c.stored)
            storage::save_setting_val("best3_picks", c.stored);
        EXPECT_EQ(storage::read_best3("best3_picks"), c.expected) << (c.stored ? c.stored : "(no row)");
    }
}

TEST(Best3, WriteReplacesTheWholeValueWithDecimalKeysAndRoundTrips) {
    kp::testing::TempDb tdb;
    // Other match numbers than the second write, so a merge would leave 74 and 77 behind and fail
    // the comparison.
    storage::write_best3("ko_best3_pid_7", {{74, "Zweden"}, {77, "Japan"}});
    const Best3Picks picks{{79, "Curacao"}, {85, "Noorwegen"}};

    storage::write_best3("ko_best3_pid_7", picks);

    EXPECT_EQ(storage::read_best3("ko_best3_pid_7"), picks);
    // Compared as parsed JSON, so spacing and key order in the stored text do not matter.
    EXPECT_EQ(nlohmann::json::parse(storage::get_setting_val("ko_best3_pid_7")),
              nlohmann::json({{"79", "Curacao"}, {"85", "Noorwegen"}}));
}

TEST(Best3, WriteOfInvalidUtf8FailsAndKeepsTheStoredPicks) {
    kp::testing::TempDb tdb;
    storage::write_best3("best3_picks", {{74, "Zweden"}});
    // JSON text must be valid UTF-8 and these bytes are not. The failure has to come before the
    // row is touched, or the earlier pick would be lost.
    EXPECT_ANY_THROW(storage::write_best3("best3_picks", {{74, "\xff\xfe"}}));
    EXPECT_EQ(storage::read_best3("best3_picks"), (Best3Picks{{74, "Zweden"}}));
}

uint32_t be32(const std::string& s, size_t at) {
    uint32_t v = 0;
    // Most significant byte first: 00 00 00 18 gives 24. The cast matters where char is signed, as
    // a byte from 0x80 up would otherwise extend its sign over the higher bits.
    for (size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(s[at + i]);
    return v;
}

TEST(DefaultLogo, IsA24By24RgbaPngDataUrl) {
    const std::string prefix = "data:image/png;base64,";
    const std::string& url = storage::default_logo_url();
    ASSERT_EQ(url.rfind(prefix, 0), 0u);
    const auto png = text::base64_decode(url.substr(prefix.size()));
    ASSERT_TRUE(png);
    // The 8 signature bytes, the 25 of the IHDR chunk (length 4, type 4, data 13, checksum 4) and
    // the 12 of an empty IEND chunk; the fixed offsets below rely on this.
    ASSERT_GT(png->size(), 8u + 25 + 12);
    EXPECT_EQ(png->substr(0, 8), std::string("\x89PNG\r\n\x1a\n"));
    EXPECT_EQ(be32(*png, 8), 13u);
    EXPECT_EQ(png->substr(12, 4), "IHDR");
    EXPECT_EQ(be32(*png, 16), 24u);
    EXPECT_EQ(be32(*png, 20), 24u);
    // Bit depth 8 and colour type 6, which is RGBA, then zero for compression, filter and
    // interlace. The length is given because the literal contains NUL bytes.
    EXPECT_EQ(png->substr(24, 5), std::string("\x08\x06\x00\x00\x00", 5));
    EXPECT_EQ(png->substr(png->size() - 12), std::string("\0\0\0\0IEND\xae\x42\x60\x82", 12));
}

TEST(DefaultLogo, DrawsAnOpaqueBallOnATransparentBackground) {
    const std::string& url = storage::default_logo_url();
    const std::string png = *text::base64_decode(url.substr(url.find(',') + 1));
    const size_t idat = 33;  // after the signature and IHDR
    ASSERT_EQ(png.substr(idat + 4, 4), "IDAT");
    // zlib header, then one stored block: final flag, LEN and NLEN, then the rows.
    const std::string z = png.substr(idat + 8, be32(png, idat));
    ASSERT_EQ(z[2], '\x01');
    // LEN is stored low byte first: 24 rows of 97 bytes make 2328, or 0x0918, so z[3] is 0x18 and
    // z[4] is 0x09.
    const size_t len = static_cast<unsigned char>(z[3]) | (static_cast<unsigned char>(z[4]) << 8);
    ASSERT_EQ(len, 24u * (1 + 24 * 4));
    // Pixel data starts at 7, after the zlib header (2), block header (1), LEN (2) and NLEN (2).
    // Each row has one filter byte and 24 pixels of 4 bytes, alpha last, so alpha(12, 3) reads 7 +
    // 291 + 1 + 48 + 3 = 350.
    auto alpha = [&](int x, int y) { return static_cast<unsigned char>(z[7 + y * 97 + 1 + x * 4 + 3]); };
    EXPECT_EQ(alpha(0, 0), 0);
    EXPECT_EQ(alpha(23, 23), 0);
    EXPECT_EQ(alpha(12, 12), 255);
    EXPECT_EQ(alpha(12, 3), 255);
}

}  // namespace
