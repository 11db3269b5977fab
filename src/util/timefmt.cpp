/*
 * Splits a local time into calendar fields once, in fields(), and builds the texts from those
 * numbers with fmt. Month names count from 1 and weekday names from 0 (Monday), matching what
 * fields() gives. Going the other way, parse_date and stamp_text leave the reading to
 * clock::parse. The name tables are constant statics, so the references handed out stay valid
 * while the program runs.
 */
#include "util/timefmt.hpp"

#include <array>
#include <stdexcept>
#include <fmt/format.h>

#include "util/text.hpp"

namespace kp::timefmt {

Fields fields(clock::LocalTime t) {
    using namespace std::chrono;
    // floor, not a cast, so that a moment before 1970 falls on its own day: one hour before the
    // epoch is day -1 at 23:00, and the time of day is never negative.
    const auto days = floor<std::chrono::days>(t);
    const year_month_day ymd{days};
    const hh_mm_ss hms{t - days};
    const weekday wd{days};
    // c_encoding counts from Sunday = 0; adding 6 modulo 7 makes Monday 0 and Sunday 6.
    return Fields{int(ymd.year()),
                  int(unsigned(ymd.month())),
                  int(unsigned(ymd.day())),
                  int(hms.hours().count()),
                  int(hms.minutes().count()),
                  int(hms.seconds().count()),
                  int(hms.subseconds().count()),
                  int((wd.c_encoding() + 6) % 7)};
}

std::string iso(clock::LocalTime t) {
    const auto f = fields(t);
    std::string s = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", f.year, f.month, f.day,
                                f.hour, f.minute, f.second);
    // Padded to six digits, because the fraction is read by position: 500 microseconds is
    // ".000500".
    if (f.microsecond) s += fmt::format(".{:06}", f.microsecond);
    return s;
}

std::string log_stamp(clock::LocalTime t) {
    const auto f = fields(t);
    // The division cuts off rather than rounds, so 999999 microseconds gives 999 and never a
    // four-digit 1000.
    return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02},{:03}", f.year, f.month, f.day, f.hour,
                       f.minute, f.second, f.microsecond / 1000);
}

std::string date(clock::LocalTime t) {
    const auto f = fields(t);
    return fmt::format("{:04}-{:02}-{:02}", f.year, f.month, f.day);
}

std::string iso_minutes(clock::LocalTime t) {
    const auto f = fields(t);
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}", f.year, f.month, f.day, f.hour, f.minute);
}

std::string dutch_numeric(clock::LocalTime t) {
    const auto f = fields(t);
    return fmt::format("{:02}-{:02}-{:04} {:02}:{:02}", f.day, f.month, f.year, f.hour, f.minute);
}

const std::string& month_abbr(int m) {
    static const std::array<std::string, 12> names{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // at() throws std::out_of_range for a month outside 1 to 12; month 0 becomes index -1, which
    // converts to a huge one.
    return names.at(m - 1);
}

const std::string& month_name(int m) {
    static const std::array<std::string, 12> names{
        "January", "February", "March",     "April",   "May",      "June",
        "July",    "August",   "September", "October", "November", "December"};
    return names.at(m - 1);
}

const std::string& weekday_abbr(int wd) {
    static const std::array<std::string, 7> names{"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    // The index is used as it is, so Thursday is 3; anything outside 0 to 6 throws
    // std::out_of_range.
    return names.at(wd);
}

const std::string& weekday_name(int wd) {
    static const std::array<std::string, 7> names{"Monday", "Tuesday",  "Wednesday", "Thursday",
                                                  "Friday", "Saturday", "Sunday"};
    return names.at(wd);
}

std::string day_month_time(clock::LocalTime t) {
    const auto f = fields(t);
    return fmt::format("{:02} {} {:02}:{:02}", f.day, month_abbr(f.month), f.hour, f.minute);
}

std::string day_month_year(clock::LocalTime t) {
    const auto f = fields(t);
    // The day is not padded here ("7 Jun 2026"), unlike in day_month_time.
    return fmt::format("{} {} {}", f.day, month_abbr(f.month), f.year);
}

clock::LocalTime parse_date(const std::string& ymd) {
    // Only the length is checked here, which keeps out a text that already carries a time; the
    // content is left to clock::parse.
    if (ymd.size() != 10) throw std::invalid_argument("ongeldige datum: " + ymd);
    return clock::parse(ymd + "T00:00");
}

long long whole_days(clock::LocalTime from, clock::LocalTime to) {
    // Counts periods of 24 hours, not midnights passed: 23:00 to 01:00 the next day is 0, and one
    // hour backwards is -1. For calendar days, pass two midnights.
    return std::chrono::floor<std::chrono::days>(to - from).count();
}

std::string weekday_day_month_year(clock::LocalTime t) {
    const auto f = fields(t);
    // The day has two digits here: "Sun 07 Jun 2026".
    return fmt::format("{} {:02} {} {}", weekday_abbr(f.weekday), f.day, month_abbr(f.month), f.year);
}

std::string weekday_day_month(clock::LocalTime t) {
    const auto f = fields(t);
    return fmt::format("{} {:02} {}", weekday_abbr(f.weekday), f.day, month_abbr(f.month));
}

std::string day_month_year_lower(clock::LocalTime t) {
    const auto f = fields(t);
    // The month names are plain ASCII, so lower_ascii is enough.
    return fmt::format("{} {} {}", f.day, text::lower_ascii(month_abbr(f.month)), f.year);
}

std::string weekday_day_month_year_long(clock::LocalTime t) {
    const auto f = fields(t);
    return fmt::format("{} {:02} {} {}", weekday_name(f.weekday), f.day, text::lower_ascii(month_name(f.month)), f.year);
}

std::string day_month_year_at_time(clock::LocalTime t) {
    const auto f = fields(t);
    return fmt::format("{:02} {} {} om {:02}:{:02}", f.day, month_name(f.month), f.year, f.hour, f.minute);
}

std::string stamp_text(const std::string& iso) {
    try {
        const auto t = clock::parse(iso);
        const auto f = fields(t);
        // Seconds are shown even when zero, and a fraction in the stored text is dropped.
        return day_month_year(t) + fmt::format(" {:02}:{:02}:{:02}", f.hour, f.minute, f.second);
    } catch (const std::invalid_argument&) {
        // Only std::invalid_argument falls back to the raw text; another exception goes on to the
        // caller.
        return iso;
    }
}

}  // namespace kp::timefmt
