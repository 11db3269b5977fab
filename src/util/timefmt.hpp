// Every date and time text of the program, in one place so pages agree on the formats.
#pragma once
#include <string>

#include "util/clock.hpp"

namespace kp::timefmt {

struct Fields {
    int year, month, day, hour, minute, second, microsecond, weekday;  // weekday 0 = Monday
};
Fields fields(clock::LocalTime t);

// YYYY-MM-DDTHH:MM:SS.ffffff, the fraction left out when zero (stored time stamps).
std::string iso(clock::LocalTime t);
// YYYY-MM-DD HH:MM:SS,mmm (error.log).
std::string log_stamp(clock::LocalTime t);
// YYYY-MM-DD.
std::string date(clock::LocalTime t);
// YYYY-MM-DDTHH:MM.
std::string iso_minutes(clock::LocalTime t);
// DD-MM-YYYY HH:MM.
std::string dutch_numeric(clock::LocalTime t);

// English names: "Jun", "June", "Thu", "Thursday".
const std::string& month_abbr(int month);
const std::string& month_name(int month);
const std::string& weekday_abbr(int weekday);
const std::string& weekday_name(int weekday);

// "11 Jun 20:00".
std::string day_month_time(clock::LocalTime t);
// "11 Jun 2026".
std::string day_month_year(clock::LocalTime t);

// Midnight of a date text YYYY-MM-DD; throws std::invalid_argument on anything else.
clock::LocalTime parse_date(const std::string& ymd);
// Whole days from `from` to `to`, rounded down (negative when `to` lies before `from`).
long long whole_days(clock::LocalTime from, clock::LocalTime to);

// "Thu 11 Jun 2026".
std::string weekday_day_month_year(clock::LocalTime t);
// "Sun 28 Jun".
std::string weekday_day_month(clock::LocalTime t);
// "11 jun 2026".
std::string day_month_year_lower(clock::LocalTime t);
// "Thursday 11 june 2026": only the weekday starts with a capital.
std::string weekday_day_month_year_long(clock::LocalTime t);
// "11 June 2026 om 20:00".
std::string day_month_year_at_time(clock::LocalTime t);
// A stored time stamp as "12 Jun 2026 14:03:22"; text that is no ISO date-time as it is.
std::string stamp_text(const std::string& iso);

}  // namespace kp::timefmt
