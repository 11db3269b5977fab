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

}  // namespace kp::timefmt
