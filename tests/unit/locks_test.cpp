// Whether predictions are open, around both deadlines, with lock-all and individual unlocks.
#include <gtest/gtest.h>

#include "scoring/locks.hpp"
#include "storage/settings.hpp"
#include "support/app.hpp"
#include "util/clock.hpp"

namespace {

using namespace kp;

// Two participants, one of them unlocked, are asked about at six moments around the deadlines of
// 11 June and 28 June, 20:00. A deadline itself still counts as open, so the comparison has to be
// strictly later than.
TEST(Locks, DeadlinesLockAllAndUnlockedParticipants) {
    struct Case {
        const char* name;
        clock::LocalTime now;
        bool force_locked;
        bool group_locked, ko_locked;            // for a participant who is not unlocked
        bool group_locked_unlocked_participant;  // for an unlocked one
    };
    // The fourth row shows that lock-all works before either deadline, and that an individual
    // unlock outranks it just as it outranks the deadlines.
    const Case cases[] = {
        {"open before the deadline", clock::make(2026, 6, 1), false, false, false, false},
        {"20:00:00 exactly is still open", clock::make(2026, 6, 11, 20, 0, 0), false, false, false, false},
        {"a moment later the group stage closes", clock::make(2026, 6, 11, 20, 0, 0) + std::chrono::microseconds(1), false, true, false, false},
        {"lock-all closes both early", clock::make(2026, 6, 1), true, true, true, false},
        {"after both deadlines", clock::make(2026, 6, 28, 20, 0, 1), false, true, true, false},
        {"knock-out deadline itself still open", clock::make(2026, 6, 28, 20, 0, 0), false, true, false, false},
    };
    kp::testing::TempDb tdb;
    const long long closed = kp::testing::add_participant("Anna", "a@x.nl");
    const long long open = kp::testing::add_participant("Bram", "b@x.nl");
    // The unlock is written straight into the table, so the test depends on the column alone and
    // on no page or call that sets it.
    kp::testing::exec("UPDATE participants SET unlocked = 1 WHERE id = " + std::to_string(open));
    for (const auto& c : cases) {
        // The rows at exactly 20:00:00 need a clock that stands still: one microsecond later the
        // answer is the opposite, as the third row shows.
        clock::freeze(c.now);
        // Written for both values, since the rows share one database and the lock-all of the
        // fourth row would otherwise still hold in the fifth.
        storage::save_setting_val("force_locked", c.force_locked ? "1" : "0");
        EXPECT_EQ(scoring::is_locked(closed), c.group_locked) << c.name;
        EXPECT_EQ(scoring::is_ko_locked(closed), c.ko_locked) << c.name;
        EXPECT_EQ(scoring::is_locked(open), c.group_locked_unlocked_participant) << c.name;
        // An unlocked participant's knock-out predictions are open in all six rows, so the table
        // has no column for it.
        EXPECT_FALSE(scoring::is_ko_locked(open)) << c.name;
    }
}

// No participant 999 is added. On 12 June such an id gets the same answer as no id at all: the
// group stage is closed, while the knock-out stage stays open until 28 June.
TEST(Locks, WithoutAParticipantOrForAnUnknownOneTheGeneralAnswerHolds) {
    kp::testing::TempDb tdb;
    clock::set_now(clock::make(2026, 6, 1));
    EXPECT_FALSE(scoring::is_locked());
    clock::set_now(clock::make(2026, 6, 12));
    EXPECT_TRUE(scoring::is_locked());
    EXPECT_TRUE(scoring::is_locked(999));
    EXPECT_FALSE(scoring::is_ko_locked(999));
}

// Lock-all is on throughout, yet on 1 June neither deadline counts as passed, although is_locked
// answers true in that situation. On 1 July, after both deadlines, the two functions turn true.
TEST(Locks, DeadlinePassedFollowsTheClockOnly) {
    kp::testing::TempDb tdb;
    storage::save_setting_val("force_locked", "1");
    clock::set_now(clock::make(2026, 6, 1));
    EXPECT_FALSE(scoring::deadline_passed());
    EXPECT_FALSE(scoring::ko_deadline_passed());
    clock::set_now(clock::make(2026, 7, 1));
    EXPECT_TRUE(scoring::deadline_passed());
    EXPECT_TRUE(scoring::ko_deadline_passed());
}

}  // namespace
