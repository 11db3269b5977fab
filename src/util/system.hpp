// What each operating system spells its own way below the host: the environment, the fields of
// a moment in local time and in UTC, and the process's limits and memory.
#pragma once
#include <ctime>
#include <optional>
#include <string>

namespace kp::sys {

// The environment variable as UTF-8; absent when it is not set.
std::optional<std::string> env(const char* name);
// Sets the variable for this process, or removes it (nullopt); for the tests.
void set_env(const char* name, const std::optional<std::string>& value);

// The calendar fields of the moment in the machine's time zone, with its summer time.
std::tm local_fields(std::time_t t);
std::tm utc_fields(std::time_t t);

// Raises the limit of open descriptors to `needed` as far as the system allows; returns the limit
// now in force (sockets included).
int raise_descriptor_limit(int needed);
// A write to a connection the peer closed fails with an error instead of ending the process.
void ignore_broken_pipes();
// Hands memory that the allocator keeps after a burst of large answers back to the system, when
// much of it lies free.
void return_free_memory();
// Lets the other threads of the process go first: for background computations beside the pages.
void lower_thread_priority();

}  // namespace kp::sys
