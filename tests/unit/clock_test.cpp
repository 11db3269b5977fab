// The instant a local time of the server names, in the server's time zone with its summer time.
#include <gtest/gtest.h>

#include <ctime>
#include <optional>
#include <string>

#include "util/clock.hpp"
#include "util/system.hpp"

namespace {

using namespace kp;

// Sets TZ for one test and puts the old value back.
class Zone {
public:
    explicit Zone(const char* tz) : old_(sys::env("TZ")) {
        sys::set_env("TZ", tz);
        tzset();
    }
    ~Zone() {
        sys::set_env("TZ", old_);
        tzset();
    }

private:
    std::optional<std::string> old_;
};

TEST(EpochMs, ReadsTheLocalTimeInTheServersZone) {
    struct Case {
        const char* name;
        const char* tz;
        const char* local;
        long long want;
    };
    const Case cases[] = {
        {"summer time in Amsterdam", "Europe/Amsterdam", "2026-06-11T21:00:00", 1781204400000},  // 19:00 UTC
        {"winter time in Amsterdam", "Europe/Amsterdam", "2026-01-15T21:00:00", 1768507200000},  // 20:00 UTC
        {"west of UTC", "America/New_York", "2026-06-11T21:00:00", 1781226000000},               // 01:00 UTC
        {"UTC itself, milliseconds kept", "UTC", "2026-06-11T21:00:00.250", 1781211600250},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Zone zone(c.tz);
        EXPECT_EQ(clock::epoch_ms(clock::parse(c.local)), c.want);
    }
}

}  // namespace
