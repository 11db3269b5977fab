// The date texts of the public pages.
#include <gtest/gtest.h>

#include "util/timefmt.hpp"

namespace {

using namespace kp;

// Checks the text made from a point in time, the whole days between two points, and the parsing of
// an ISO date back into a point. The fixed times come from clock::make, so the results do not
// depend on the day the tests run.
TEST(TimeFmt, PageDateTexts) {
    const auto thu = clock::make(2026, 6, 11, 20, 0);
    const auto sun = clock::make(2026, 6, 28, 4, 5);
    // A single-digit day shows the difference in padding: the weekday forms print 09,
    // day_month_year_lower prints 9.
    const auto jul = clock::make(2026, 7, 9);
    struct Case {
        const char* name;
        std::string got, want;
    };
    const Case cases[] = {
        {"weekday day month year", timefmt::weekday_day_month_year(thu), "Thu 11 Jun 2026"},
        {"weekday day month", timefmt::weekday_day_month(sun), "Sun 28 Jun"},
        {"two-digit day", timefmt::weekday_day_month(jul), "Thu 09 Jul"},
        {"lower-case short month", timefmt::day_month_year_lower(jul), "9 jul 2026"},
        {"long weekday, lower-case month", timefmt::weekday_day_month_year_long(thu), "Thursday 11 june 2026"},
        {"long with single-digit day", timefmt::weekday_day_month_year_long(jul), "Thursday 09 july 2026"},
        {"deadline sentence", timefmt::day_month_year_at_time(thu), "11 June 2026 om 20:00"},
        {"minutes padded", timefmt::day_month_year_at_time(sun), "28 June 2026 om 04:05"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.name;
}

TEST(TimeFmt, WholeDaysRoundDown) {
    const auto deadline = clock::make(2026, 6, 11, 20);
    // 32 hours give 1 day.
    EXPECT_EQ(timefmt::whole_days(clock::make(2026, 6, 10, 12), deadline), 1);
    EXPECT_EQ(timefmt::whole_days(clock::make(2026, 6, 11, 0), deadline), 0);
    EXPECT_EQ(timefmt::whole_days(clock::make(2026, 6, 9, 20), deadline), 2);
    // Four hours past the deadline give -1, not the 0 that truncating division would yield, so a
    // negative result means the deadline has passed.
    EXPECT_EQ(timefmt::whole_days(clock::make(2026, 6, 12, 0), deadline), -1);
    EXPECT_EQ(timefmt::whole_days(timefmt::parse_date("2026-06-10"), timefmt::parse_date("2026-06-11")), 1);
}

TEST(TimeFmt, ParseDateRefusesOtherTexts) {
    EXPECT_EQ(timefmt::parse_date("2026-06-11"), clock::make(2026, 6, 11));
    // The shape must match exactly, with two-digit month and no time behind it, and the month must
    // exist.
    for (const char* bad : {"", "2026-6-11", "2026-06-11T10:00", "2026-13-01", "elf juni"})
        EXPECT_THROW(timefmt::parse_date(bad), std::invalid_argument) << bad;
}

}  // namespace
