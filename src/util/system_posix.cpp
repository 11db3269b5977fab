/*
 * Implements the system helpers with POSIX calls; steps that need glibc or Linux compile to
 * nothing elsewhere.
 */
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "util/system.hpp"

namespace kp::sys {

std::optional<std::string> env(const char* name) {
    const char* v = std::getenv(name);
    if (!v) return std::nullopt;
    // Copied, because a later setenv may invalidate the pointer getenv gave.
    return std::string(v);
}

void set_env(const char* name, const std::optional<std::string>& value) {
    if (value) ::setenv(name, value->c_str(), 1);
    else ::unsetenv(name);
}

std::tm local_fields(std::time_t t) {
    std::tm fields{};
    localtime_r(&t, &fields);
    return fields;
}

std::tm utc_fields(std::time_t t) {
    std::tm fields{};
    gmtime_r(&t, &fields);
    return fields;
}

int raise_descriptor_limit(int needed) {
    // The soft limit is often 1024.
    rlimit lim{};
    if (getrlimit(RLIMIT_NOFILE, &lim) != 0) return 1024;
    if (lim.rlim_cur < rlim_t(needed)) {
        // An ordinary process may raise its soft limit only up to the hard one: needing 4096 under
        // a hard limit of 2048 gives 2048.
        lim.rlim_cur = std::min(rlim_t(needed), lim.rlim_max);
        setrlimit(RLIMIT_NOFILE, &lim);
        // Read back, so that a refused change reports the limit really in force.
        getrlimit(RLIMIT_NOFILE, &lim);
    }
    // An unlimited value would not fit an int, hence the cap of 1048576.
    return int(std::min(lim.rlim_cur, rlim_t(1) << 20));
}

void ignore_broken_pipes() { std::signal(SIGPIPE, SIG_IGN); }

void return_free_memory() {
#if defined(__GLIBC__)
    if (mallinfo2().fordblks >= 4 << 20) malloc_trim(0);
#endif
}

void lower_thread_priority() {
#if defined(__linux__)
    // Linux keeps a nice value per thread.
    setpriority(PRIO_PROCESS, id_t(gettid()), 10);
#endif
}

}  // namespace kp::sys
