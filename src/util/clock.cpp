/*
 * Supplies the program's local time, which is either the system clock plus an offset or a fixed
 * moment. now() chooses between the two by a flag, and set_now and freeze switch it through shared
 * atomics. Times are naive local values; epoch_ms turns one into a real instant using the server's
 * time zone.
 */
#include "util/clock.hpp"

#include <atomic>
#include <ctime>
#include <stdexcept>

#include "util/system.hpp"

namespace kp::clock {
namespace {

// Offset of the set clock from the real one; zero unless a test or KOPBALPOT_NOW set it.
std::atomic<long long> offset_us{0};
// While set, now() is this fixed moment (microseconds since the epoch).
std::atomic<bool> frozen{false};
std::atomic<long long> frozen_us{0};

LocalTime real_local_now() {
    using namespace std::chrono;
    const auto sys = system_clock::now();
    const std::time_t t = system_clock::to_time_t(sys);
    const std::tm local = sys::local_fields(t);
    // The broken-down local time stops at whole seconds, so the microseconds are taken from the
    // same reading and added back.
    const auto us = duration_cast<microseconds>(sys.time_since_epoch()) % 1'000'000;
    return make(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                local.tm_sec) +
           microseconds(us.count() < 0 ? us.count() + 1'000'000 : us.count());
}

int digits(const std::string& s, size_t pos, size_t n) {
    // Catches a text that ends too early, such as "2026-06-11T21:00:5", before any character is
    // read.
    if (pos + n > s.size()) throw std::invalid_argument("ongeldige tijd: " + s);
    int v = 0;
    for (size_t i = pos; i < pos + n; ++i) {
        if (s[i] < '0' || s[i] > '9') throw std::invalid_argument("ongeldige tijd: " + s);
        v = v * 10 + (s[i] - '0');
    }
    return v;
}

}  // namespace

LocalTime make(int year, int month, int day, int hour, int minute, int second) {
    using namespace std::chrono;
    const sys_days d = year_month_day{std::chrono::year{year}, std::chrono::month{unsigned(month)},
                                      std::chrono::day{unsigned(day)}};
    return LocalTime(duration_cast<microseconds>(d.time_since_epoch()) + hours(hour) +
                     minutes(minute) + seconds(second));
}

LocalTime now() {
    if (frozen.load()) return LocalTime(std::chrono::microseconds(frozen_us.load()));
    return real_local_now() + std::chrono::microseconds(offset_us.load());
}

void set_now(LocalTime moment) {
    // The offset is stored before the frozen flag is cleared, so a now() that sees the clock
    // running again already uses it.
    offset_us.store((moment - real_local_now()).count());
    frozen.store(false);
}

void freeze(LocalTime moment) {
    frozen_us.store(moment.time_since_epoch().count());
    frozen.store(true);
}

LocalTime parse(const std::string& s) {
    // The length test comes first, which makes the fixed positions after it valid to read.
    if (s.size() < 16 || s[4] != '-' || s[7] != '-' || (s[10] != 'T' && s[10] != ' ') ||
        s[13] != ':')
        throw std::invalid_argument("ongeldige tijd: " + s);
    const int y = digits(s, 0, 4), mo = digits(s, 5, 2), d = digits(s, 8, 2);
    const int h = digits(s, 11, 2), mi = digits(s, 14, 2);
    int sec = 0;
    long long frac = 0;
    size_t pos = 16;
    if (pos < s.size()) {
        if (s[pos] != ':') throw std::invalid_argument("ongeldige tijd: " + s);
        sec = digits(s, pos + 1, 2);
        pos += 3;
        if (pos < s.size()) {
            if (s[pos] != '.' || s.size() - pos - 1 == 0 || s.size() - pos - 1 > 6)
                throw std::invalid_argument("ongeldige tijd: " + s);
            const size_t n = s.size() - pos - 1;
            frac = digits(s, pos + 1, n);
            // Scales the fraction to microseconds: ".25" is read as 25 and multiplied by ten four
            // times, giving 250000.
            for (size_t i = n; i < 6; ++i) frac *= 10;
        }
    }
    const std::chrono::year_month_day ymd{std::chrono::year{y}, std::chrono::month{unsigned(mo)},
                                          std::chrono::day{unsigned(d)}};
    // make does no range checks, so impossible dates such as 30 February must be refused here.
    if (!ymd.ok() || h > 23 || mi > 59 || sec > 59) throw std::invalid_argument("ongeldige tijd: " + s);
    return make(y, mo, d, h, mi, sec) + std::chrono::microseconds(frac);
}

long long epoch_ms(LocalTime local) {
    using namespace std::chrono;
    // Rounds down, so the remainder added below is not negative even before 1970.
    const auto secs = floor<seconds>(local.time_since_epoch());
    // The naive time point counts the local fields as if they were UTC; mktime reads them in the zone.
    const std::time_t naive = secs.count();
    std::tm fields = sys::utc_fields(naive);
    // Lets mktime decide whether summer time applies on that date.
    fields.tm_isdst = -1;
    const std::time_t instant = std::mktime(&fields);
    return static_cast<long long>(instant) * 1000 + duration_cast<milliseconds>(local.time_since_epoch() - secs).count();
}

bool set_from_environment() {
    const auto v = sys::env("KOPBALPOT_NOW");
    if (!v || v->empty()) return false;
    // parse throws before set_now runs, so a malformed value leaves the clock as it was.
    set_now(parse(*v));
    return true;
}

}  // namespace kp::clock
