// The rule that a knock-out record's winner follows its own score, or its shoot-out, with the
// message each contradiction is refused with.
#include <gtest/gtest.h>

#include "support/checked.hpp"
#include "tournament/ko_record.hpp"

namespace {

using namespace kp;

// One row of the table: a record for match 89 and the exact Dutch sentence it is refused with. The
// record's fields are given in the order first slot's goals, second slot's goals, penalty winner,
// winner.
struct Case {
    const char* name;
    KoRecord record;
    const char* refusal;  // "": the record holds
};
// GoogleTest finds this by the argument's type and prints the row's name in place of the bytes of
// the struct.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// The fixture carries no state: a row holds all that its test needs.
class KoRecordRule : public ::testing::TestWithParam<Case> {};

// Match 89 between Mexico (first slot) and Japan (second slot).
TEST_P(KoRecordRule, WinnerFollowsTheScore) {
    const Case& c = GetParam();
    // An accepted record must give an empty reason, so one comparison covers both the accepted and
    // the refused rows.
    EXPECT_EQ(kp::testing::reason_of(tournament::check_ko_record(89, c.record, "Mexico", "Japan")), c.refusal);
}

// The rows move from a decisive score, through a draw that needs penalties, to records without a
// full score. With 3 and an unset goal there is no score to compare, so Japan may go through, but
// a winner or penalty winner is still checked. The last argument turns a row's name into part of
// the test's name, which GoogleTest requires to be unique and made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, KoRecordRule,
    ::testing::Values(
        Case{"HomeWins", {2, 1, "", "Mexico"}, ""},
        Case{"AwayWins", {0, 3, "", "Japan"}, ""},
        Case{"HomeScoredMoreButAwayGoesThrough", {3, 0, "", "Japan"}, "Bij 3–0 gaat Mexico door, niet Japan (duel #89)."},
        Case{"AwayScoredMoreButHomeGoesThrough", {1, 2, "", "Mexico"}, "Bij 1–2 gaat Japan door, niet Mexico (duel #89)."},
        Case{"DrawWonOnPenaltiesByHome", {1, 1, "Mexico", "Mexico"}, ""},
        Case{"DrawWonOnPenaltiesByAway", {0, 0, "Japan", "Japan"}, ""},
        Case{"DrawWithTheOtherSideThroughThanThePenalties", {1, 1, "Mexico", "Japan"},
             "Mexico wint de strafschoppen en gaat door, niet Japan (duel #89)."},
        Case{"DrawWithoutPenalties", {2, 2, "", "Mexico"}, "Bij 2–2 beslissen de strafschoppen wie doorgaat (duel #89)."},
        Case{"PenaltiesBesideUnequalGoals", {2, 1, "Mexico", "Mexico"},
             "Strafschoppen horen bij een gelijke stand, niet bij 2–1 (duel #89)."},
        Case{"PenaltiesBesideUnequalGoalsWithoutWinner", {2, 1, "Japan", ""},
             "Strafschoppen horen bij een gelijke stand, niet bij 2–1 (duel #89)."},
        Case{"WinnerNotOneOfTheTeams", {2, 0, "", "Brazilie"}, "Brazilie speelt niet in duel #89."},
        Case{"PenaltyWinnerNotOneOfTheTeams", {1, 1, "Brazilie", "Mexico"}, "Brazilie speelt niet in duel #89."},
        Case{"GoalsUnsetWithAWinnerOfTheMatch", {std::nullopt, std::nullopt, "", "Japan"}, ""},
        Case{"OneGoalUnsetIsNoScore", {3, std::nullopt, "", "Japan"}, ""},
        Case{"GoalsUnsetWithAnotherWinner", {std::nullopt, std::nullopt, "", "Brazilie"}, "Brazilie speelt niet in duel #89."},
        Case{"GoalsUnsetWithPenaltiesForTheOtherSide", {std::nullopt, std::nullopt, "Japan", "Mexico"},
             "Japan wint de strafschoppen en gaat door, niet Mexico (duel #89)."},
        Case{"NoWinnerDecidesNothing", {3, 0, "", ""}, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// With both slots empty no name can belong to the match, so even a winner that fits the 1–0 is
// refused. The table above cannot hold this case because its test always passes Mexico and Japan.
TEST(KoRecordRule, AWinnerOfAMatchWithoutKnownTeamsIsRefused) {
    EXPECT_EQ(kp::testing::reason_of(tournament::check_ko_record(89, {1, 0, "", "Mexico"}, "", "")),
              "Mexico speelt niet in duel #89.");
}

}  // namespace
