// The rule that a knock-out record's winner follows its own score, or its shoot-out, with the
// message each contradiction is refused with.
#include <gtest/gtest.h>

#include "tournament/ko_record.hpp"

namespace {

using namespace kp;

struct Case {
    const char* name;
    KoRecord record;
    const char* error;  // nullptr: the record holds
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class KoRecordRule : public ::testing::TestWithParam<Case> {};

// Match 89 between Mexico (first slot) and Japan (second slot).
TEST_P(KoRecordRule, WinnerFollowsTheScore) {
    const Case& c = GetParam();
    const auto error = tournament::ko_record_error(89, c.record, "Mexico", "Japan");
    if (c.error) EXPECT_EQ(error, std::optional<std::string>(c.error));
    else EXPECT_EQ(error, std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, KoRecordRule,
    ::testing::Values(
        Case{"HomeWins", {2, 1, "", "Mexico"}, nullptr},
        Case{"AwayWins", {0, 3, "", "Japan"}, nullptr},
        Case{"HomeScoredMoreButAwayGoesThrough", {3, 0, "", "Japan"}, "Bij 3–0 gaat Mexico door, niet Japan (duel #89)."},
        Case{"AwayScoredMoreButHomeGoesThrough", {1, 2, "", "Mexico"}, "Bij 1–2 gaat Japan door, niet Mexico (duel #89)."},
        Case{"DrawWonOnPenaltiesByHome", {1, 1, "Mexico", "Mexico"}, nullptr},
        Case{"DrawWonOnPenaltiesByAway", {0, 0, "Japan", "Japan"}, nullptr},
        Case{"DrawWithTheOtherSideThroughThanThePenalties", {1, 1, "Mexico", "Japan"},
             "Mexico wint de strafschoppen en gaat door, niet Japan (duel #89)."},
        Case{"DrawWithoutPenalties", {2, 2, "", "Mexico"}, "Bij 2–2 beslissen de strafschoppen wie doorgaat (duel #89)."},
        Case{"PenaltiesBesideUnequalGoals", {2, 1, "Mexico", "Mexico"},
             "Strafschoppen horen bij een gelijke stand, niet bij 2–1 (duel #89)."},
        Case{"PenaltiesBesideUnequalGoalsWithoutWinner", {2, 1, "Japan", ""},
             "Strafschoppen horen bij een gelijke stand, niet bij 2–1 (duel #89)."},
        Case{"WinnerNotOneOfTheTeams", {2, 0, "", "Brazilie"}, "Brazilie speelt niet in duel #89."},
        Case{"PenaltyWinnerNotOneOfTheTeams", {1, 1, "Brazilie", "Mexico"}, "Brazilie speelt niet in duel #89."},
        Case{"GoalsUnsetWithAWinnerOfTheMatch", {std::nullopt, std::nullopt, "", "Japan"}, nullptr},
        Case{"OneGoalUnsetIsNoScore", {3, std::nullopt, "", "Japan"}, nullptr},
        Case{"GoalsUnsetWithAnotherWinner", {std::nullopt, std::nullopt, "", "Brazilie"}, "Brazilie speelt niet in duel #89."},
        Case{"GoalsUnsetWithPenaltiesForTheOtherSide", {std::nullopt, std::nullopt, "Japan", "Mexico"},
             "Japan wint de strafschoppen en gaat door, niet Mexico (duel #89)."},
        Case{"NoWinnerDecidesNothing", {3, 0, "", ""}, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(KoRecordRule, AWinnerOfAMatchWithoutKnownTeamsIsRefused) {
    EXPECT_EQ(tournament::ko_record_error(89, {1, 0, "", "Mexico"}, "", ""),
              std::optional<std::string>("Mexico speelt niet in duel #89."));
}

}  // namespace
