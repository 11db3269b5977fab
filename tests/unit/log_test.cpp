// The process log's line format.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include "support/temp_db.hpp"
#include "util/clock.hpp"
#include "util/log.hpp"

namespace {

// Two records of different levels are written at one frozen moment and read back as the first two
// lines of the file.
TEST(ProcessLog, OneLinePerRecordWithMillisecondsLevelAndComponent) {
    kp::testing::TempDir dir;
    const std::string file = dir.str() + "/error.log";
    kp::log::open(file);
    // The 123456 microseconds must appear as ",123": the line keeps three digits.
    kp::clock::freeze(kp::clock::make(2026, 6, 14, 19, 5, 7) + std::chrono::microseconds(123456));
    kp::log::error("sync", "ESPN gaf geen antwoord");
    kp::log::critical("host", "stopt");
    // Turns the log away from the file before it is read back and its folder goes.
    kp::log::open("");
    std::ifstream in(file);
    std::string a, b;
    std::getline(in, a);
    std::getline(in, b);
    EXPECT_EQ(a, "2026-06-14 19:05:07,123 ERROR sync: ESPN gaf geen antwoord");
    EXPECT_EQ(b, "2026-06-14 19:05:07,123 CRITICAL host: stopt");
}

}  // namespace
