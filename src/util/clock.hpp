// The server's local wall clock, which tests and demos may set to a moment of the tournament.
#pragma once
#include <chrono>
#include <string>

namespace kp::clock {

// Local wall-clock time as a naive time point (no time zone attached).
using LocalTime = std::chrono::time_point<std::chrono::system_clock, std::chrono::microseconds>;

// Now on the server's local clock, shifted by the offset set with set_now.
LocalTime now();

// Makes now() read `moment` at this instant and run on from there.
void set_now(LocalTime moment);

// Makes now() read exactly `moment` until the next set_now or freeze (for tests at boundaries).
void freeze(LocalTime moment);

// Reads KOPBALPOT_NOW (YYYY-MM-DDTHH:MM:SS) when set; false with no change when it is absent.
// Throws std::invalid_argument on a malformed value.
bool set_from_environment();

// Parses YYYY-MM-DDTHH:MM[:SS[.ffffff]] (a blank may stand for the T); throws std::invalid_argument.
LocalTime parse(const std::string& text);

// Builds a local time from its fields.
LocalTime make(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);

// The moment a local time names on the server's time zone (its summer-time rules included), as
// milliseconds since the Unix epoch: what a browser anywhere reads on its clock at that moment.
long long epoch_ms(LocalTime local);

}  // namespace kp::clock
