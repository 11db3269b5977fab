// A knock-out record's winner follows its own score wherever the record comes from: the
// participant's bracket, the administrator's results and a result feed, one table for all three.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "storage/settings.hpp"
#include "support/app.hpp"
#include "support/fake_feeds.hpp"
#include "support/fill.hpp"
#include "sync/run.hpp"
#include "tournament/tournament.hpp"
#include "util/clock.hpp"

namespace {

using namespace kp;
using kp::testing::App;
using nlohmann::json;

// Match 73 on rankings in draw order: Zuid-Afrika in the first slot, Bosnie & Herzegovina in the second.
const std::string FIRST = "Zuid-Afrika", SECOND = "Bosnie & Herzegovina";

// One row drives both tests below. The error is compared as a whole text, so a changed message has
// to be changed here as well.
struct WinnerCase {
    // Becomes the last part of the test's name, so it must be unique and hold only letters, digits
    // and underscores, as GoogleTest demands.
    const char* name;
    KoRecord record;
    const char* error;  // the refusal; nullptr: stored
    // The competitor a feed flags as winner to state this record ("home", "away" or a team that
    // does not play); nullptr when no feed can state it (a feed has one flag and always a score).
    const char* feed_flag;
};
// GoogleTest finds this by argument lookup and prints the name for a failing case, instead of the
// bytes of the struct.
void PrintTo(const WinnerCase& c, std::ostream* os) { *os << c.name; }

// A record lists home goals, away goals, penalty winner and winner. Unequal goals fix the winner,
// so 3–0 with the second team through is refused. Equal goals leave it to the penalties: 1–1 needs
// a penalty winner, and that team must also be the one that goes through. Goals that are not set
// contradict nothing and are stored.
const WinnerCase CASES[] = {
    {"HomeWins", {2, 0, "", FIRST}, nullptr, "home"},
    {"AwayWins", {0, 1, "", SECOND}, nullptr, "away"},
    {"ThreeNilWithTheAwaySideThrough", {3, 0, "", SECOND}, "Bij 3–0 gaat Zuid-Afrika door, niet Bosnie & Herzegovina (duel #73).",
     "away"},
    {"DrawWonOnPenaltiesByHome", {1, 1, FIRST, FIRST}, nullptr, "home"},
    {"DrawWonOnPenaltiesByAway", {1, 1, SECOND, SECOND}, nullptr, "away"},
    {"OneSidesPenaltiesAndTheOtherSideThrough", {1, 1, FIRST, SECOND},
     "Zuid-Afrika wint de strafschoppen en gaat door, niet Bosnie & Herzegovina (duel #73).", nullptr},
    {"PenaltiesBesideUnequalGoals", {2, 1, FIRST, FIRST},
     "Strafschoppen horen bij een gelijke stand, niet bij 2–1 (duel #73).", nullptr},
    {"DrawWithoutPenalties", {1, 1, "", FIRST}, "Bij 1–1 beslissen de strafschoppen wie doorgaat (duel #73).", nullptr},
    {"WinnerNotOneOfTheTwoTeams", {2, 0, "", "Mexico"}, "Mexico speelt niet in duel #73.", "Mexico"},
    {"PenaltyWinnerNotOneOfTheTwoTeams", {1, 1, "Mexico", "Mexico"}, "Mexico speelt niet in duel #73.", "Mexico"},
    {"GoalsUnset", {std::nullopt, std::nullopt, "", FIRST}, nullptr, nullptr},
};

// Writes the record in the form in which the pages post it. Goals that are not set and an empty
// penalty winner become null, while the winner is passed on unchanged.
json record_json(const KoRecord& r) {
    const auto goals = [](const std::optional<int>& g) { return g ? json(*g) : json(nullptr); };
    return {{"h", goals(r.h)}, {"a", goals(r.a)}, {"pen", r.pen.empty() ? json(nullptr) : json(r.pen)}, {"winner", r.winner}};
}

// With an id it fills that participant's predicted rankings, without one the real results. The two
// teams of match 73 follow from the group rankings, so without this step neither FIRST nor SECOND
// would play in it.
void rank_in_draw_order(std::optional<long long> pid) {
    for (const auto& grp : tournament::group_letters()) {
        const auto& teams = tournament::GROUPS.at(grp);
        const Ranking ranking(teams.begin(), teams.end());
        if (pid) kp::testing::set_ranking_pred(*pid, grp, ranking);
        else kp::testing::set_ranking_result(grp, ranking);
    }
}

class WinnerRule : public ::testing::TestWithParam<WinnerCase> {
protected:
    // A new database for each case, so a record stored by one cannot be found by the next.
    kp::testing::TempDb db;
};

TEST_P(WinnerRule, ParticipantAndAdministratorSaves) {
    const WinnerCase& c = GetParam();
    // Before the deadline of 11 June, so that the participant may still save.
    clock::set_now(clock::make(2026, 6, 1, 12));
    const long long pid = kp::testing::add_participant("Anna", "anna@example.com");
    // Both are needed: the participant's bracket is built from the predicted rankings, the
    // administrator's from the real ones.
    rank_in_draw_order(pid);
    rank_in_draw_order(std::nullopt);
    App participant, admin;
    participant.sign_in_as(pid, "Anna");
    admin.sign_in_admin();
    // JSON keys are text, so the match number goes out as "73" and is compared below as the number
    // 73.
    const std::string body = json{{"matches", {{"73", record_json(c.record)}}}}.dump();

    struct Save {
        App& app;
        const char* path;
        // A function and not a value, because the store has to be read after the post.
        std::function<KoMap()> stored;
    };
    // The same body goes through both pages, each with its own store, so what the first round
    // saved cannot satisfy the check of the second.
    for (const Save& save : {Save{participant, "/voorspellingen/knockout", [&] { return storage::get_ko_preds(pid); }},
                             Save{admin, "/admin/knockout", [] { return storage::get_ko_results(); }}}) {
        const auto res = save.app.post_json(save.path, body);
        if (c.error) {
            EXPECT_EQ(res.status, 400) << save.path;
            // The whole answer is compared, so any field beside these two would fail; the order of
            // the fields is of no importance.
            EXPECT_EQ(json::parse(res.body), json({{"ok", false}, {"error", c.error}})) << save.path;
            // A refusal must leave nothing behind, not even the part of the record that was valid.
            EXPECT_TRUE(save.stored().empty()) << save.path;
        } else {
            EXPECT_EQ(res.status, 200) << save.path << " " << res.body;
            // The map must hold this one match and each field as it was sent, including goals that
            // are not set.
            EXPECT_EQ(save.stored(), (KoMap{{73, c.record}})) << save.path;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, WinnerRule, ::testing::ValuesIn(CASES), [](const auto& info) { return std::string(info.param.name); });

// One finished match on the services' first knock-out day, flagged as the case says.
json feed_event(const WinnerCase& c) {
    // Reads the goals and the flag without a check, so it may be called only for cases with a feed
    // flag; these all have goals. The score is sent as text, and the winner mark is true for the
    // side that the flag names.
    const auto side = [&](const char* home_away, const char* name, const std::optional<int>& goals) {
        return json{{"homeAway", home_away},
                    {"team", {{"displayName", name}}},
                    {"score", std::to_string(*goals)},
                    {"winner", std::string(c.feed_flag) == home_away}};
    };
    json competitors = {side("home", "South Africa", c.record.h), side("away", "Bosnia-Herzegovina", c.record.a)};
    // A flag that is neither side is a team name. It is added as a third competitor on no side and
    // marked as winner, while both real sides are marked false.
    if (std::string(c.feed_flag) != "home" && std::string(c.feed_flag) != "away")
        competitors.push_back({{"homeAway", ""}, {"team", {{"displayName", c.feed_flag}}}, {"winner", true}});
    return {{"events", {{{"competitions", {{{"status", {{"type", {{"completed", true}}}}}, {"competitors", competitors}}}}}}}};
}

TEST(WinnerRuleOfFeeds, AFeedRecordThatContradictsItselfIsSkippedWithAReportLine) {
    kp::testing::TempDb db;
    // The day after the match, so the run has 28 June behind it and asks the feed for that day.
    clock::freeze(clock::make(2026, 6, 29, 12));
    // Only the real rankings, since a feed writes results and no predictions.
    rank_in_draw_order(std::nullopt);
    kp::testing::FakeFeeds fake;
    for (const WinnerCase& c : CASES) {
        if (!c.feed_flag) continue;
        // All cases share this database. Without the deletion, a record stored for an earlier case
        // would still be there when a later one expects none.
        kp::testing::exec("DELETE FROM ko_results");
        fake.set_scenario({{"espn", {{"20260628", {{"json", feed_event(c)}}}}}});
        const auto outcome = sync::run_sync(fake.feeds());
        if (c.error) {
            // The record is skipped but the run goes on: it reports no updates and one error, with
            // the same text that the two pages give.
            EXPECT_EQ(outcome.report, std::string("0 uitslagen bijgewerkt. 1 fout(en): KO 2026-06-28: uitslag overgeslagen: ") + c.error)
                << c.name;
            EXPECT_TRUE(storage::get_ko_results().empty()) << c.name;
        } else {
            EXPECT_EQ(outcome.report, "1 uitslagen bijgewerkt via ESPN.") << c.name;
            // The feed states no penalties, yet the stored record has them: 1–1 with the home side
            // flagged becomes a penalty win for Zuid-Afrika.
            EXPECT_EQ(storage::get_ko_results(), (KoMap{{73, c.record}})) << c.name;
        }
    }
}

}  // namespace
