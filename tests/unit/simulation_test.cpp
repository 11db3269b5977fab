// The random model: goal weights, the knock-out draw, and brackets drawn on given rankings.
#include "tournament/simulation.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "tournament/standings.hpp"
#include "tournament/tournament.hpp"

namespace {

using namespace kp;
using namespace kp::tournament;

// Shares of 0, 1, 2, ... goals over many draws of one side.
template <typename Draw>
std::vector<double> goal_shares(Draw draw, int draws) {
    // Room for 0 to 5 goals. The at() below throws on a higher number, and on a negative one too,
    // since the cast turns it into a huge index.
    std::vector<double> shares(6, 0.0);
    for (int i = 0; i < draws; ++i) shares.at(size_t(draw())) += 1.0 / draws;
    return shares;
}

TEST(SimulationModel, GoalsFollowTheirWeightsForGroupAndKnockoutMatches) {
    // A fixed seed makes the measured shares the same on each run, so the tolerance below cannot
    // fail by chance now and then.
    Rng rng(7);
    constexpr int N = 200000;
    const auto group = goal_shares([&] { return *_sim_score(rng).home; }, N);
    const auto group_away = goal_shares([&] { return *_sim_score(rng).away; }, N);
    const auto ko = goal_shares([&] { return *sim_ko_match("X", "Y", rng).a; }, N);
    const struct {
        const char* what;
        std::vector<double> seen, expected;
    } cases[] = {
        {"group home", group, {.15, .35, .30, .15, .05, 0}},
        {"group away", group_away, {.15, .35, .30, .15, .05, 0}},
        {"knock-out", ko, {.20, .40, .30, .10, 0, 0}},
    };
    // For a share of .40 over 200000 draws the standard error is about 0.0011, so 0.005 leaves
    // more than four of them as margin.
    for (const auto& c : cases)
        for (size_t g = 0; g < 6; ++g) EXPECT_NEAR(c.seen[g], c.expected[g], 0.005) << c.what << ", " << g << " goals";
}

TEST(SimulationModel, AKnockoutDrawGoesToAShootOutThatEitherSideWins) {
    Rng rng(11);
    int draws = 0, first_wins_shootout = 0;
    for (int i = 0; i < 20000; ++i) {
        const KoRecord r = sim_ko_match("Nederland", "Japan", rng);
        if (*r.h == *r.a) {
            ++draws;
            // pen names the side that won the shoot-out and is filled only after equal goals; a
            // decided match leaves it empty.
            ASSERT_TRUE(r.pen == "Nederland" || r.pen == "Japan");
            EXPECT_EQ(r.winner, r.pen);
            first_wins_shootout += r.pen == "Nederland";
        } else {
            EXPECT_EQ(r.pen, "");
            EXPECT_EQ(r.winner, *r.h > *r.a ? "Nederland" : "Japan");
        }
    }
    // P(equal goals) = .2² + .4² + .3² + .1² = 0.30.
    EXPECT_NEAR(draws / 20000.0, 0.30, 0.015);
    // Measured over the drawn matches alone, about 6000 of the 20000, which gives a standard error
    // near 0.0065.
    EXPECT_NEAR(double(first_wins_shootout) / draws, 0.5, 0.03);
}

bool eligible(int mid, const std::string& team, const RankingMap& rankings) {
    for (const auto& s : best3_slots())
        if (s.id == mid) {
            // The slot's letters decide which groups may supply its third. A match number that is
            // no best-third slot falls through to false.
            const auto options = get_best3_options(s.letters, rankings);
            return std::find(options.begin(), options.end(), team) != options.end();
        }
    return false;
}

// Drawing slot by slot runs out of candidates for a later slot in about 3 % of such runs.
TEST(SimulationModel, EveryBracketOnFullRankingsHasEightDistinctEligibleThirdsAndAllMatches) {
    // If about 3 % of runs hit a dead end, a thousand seeds would meet it some thirty times, so a
    // draw that cannot recover is sure to show up.
    for (unsigned seed = 0; seed < 1000; ++seed) {
        Rng rng(seed);
        const RankingMap rankings = rankings_of(sim_group_stage(rng));
        ASSERT_EQ(rankings.size(), 12u);
        const RandomBracket b = draw_bracket(rankings, rng);
        std::set<std::string> teams;
        for (const auto& [mid, team] : b.choices) {
            EXPECT_TRUE(eligible(mid, team, rankings)) << team << " in " << mid << ", seed " << seed;
            teams.insert(team);
        }
        // The set drops duplicates, so eight entries mean that no third was placed twice.
        ASSERT_EQ(teams.size(), 8u) << "seed " << seed;
        // 16 + 8 + 4 + 2 + 1 matches, the final included.
        ASSERT_EQ(b.records.size(), 31u) << "seed " << seed;
        WinnerMap winners;
        // Collected in full first, because bracket_teams needs the winners of earlier matches to
        // name the two sides of a later one.
        for (const auto& [mid, r] : b.records) winners[mid] = r.winner;
        for (const auto& [mid, r] : b.records) {
            const auto [t1, t2] = bracket_teams(mid, rankings, b.choices, winners);
            // Recomputes the winner from the goals and the bracket, and falls back on pen when the
            // goals are equal; a record with a team from another match would fail here.
            EXPECT_EQ(r.winner, *r.h > *r.a ? t1 : *r.a > *r.h ? t2 : r.pen) << mid << ", seed " << seed;
        }
    }
}

// Only groups A-E ranked: five thirds for eight slots. Each third is used once, a slot stays open
// only when all its candidates are taken, and exactly the matches whose two teams are known are drawn.
TEST(SimulationModel, PartialRankingsFillWhatTheyCanAndLeaveTheRestOpen) {
    RankingMap rankings;
    for (const auto* grp : {"A", "B", "C", "D", "E"}) {
        const auto& t = GROUPS.at(grp);
        // The order in GROUPS serves as the ranking, so the third team listed is the group's
        // third.
        rankings[grp] = Ranking(t.begin(), t.end());
    }
    for (unsigned seed = 0; seed < 200; ++seed) {
        Rng rng(seed);
        const RandomBracket b = draw_bracket(rankings, rng);
        std::set<std::string> teams;
        for (const auto& [mid, team] : b.choices) {
            EXPECT_TRUE(eligible(mid, team, rankings));
            teams.insert(team);
        }
        EXPECT_EQ(teams.size(), b.choices.size()) << "seed " << seed;
        // Does not demand that all five thirds are placed, just that no open slot still has a free
        // candidate. A slot without candidates passes, as its inner loop has nothing to check.
        for (const auto& slot : best3_slots()) {
            if (b.choices.count(slot.id)) continue;
            for (const auto& team : get_best3_options(slot.letters, rankings))
                EXPECT_TRUE(teams.count(team)) << slot.id << " left open with " << team << " free, seed " << seed;
        }
        WinnerMap winners;
        for (const auto& [mid, r] : b.records) winners[mid] = r.winner;
        for (int mid : ko_match_ids()) {
            const auto [t1, t2] = bracket_teams(mid, rankings, b.choices, winners);
            EXPECT_EQ(b.records.count(mid), !t1.empty() && !t2.empty() ? 1u : 0u) << mid << ", seed " << seed;
        }
        // Three slots at least stay open with five thirds for eight, and every first-round match
        // leads to the final, so its teams can never both be known.
        EXPECT_FALSE(b.records.count(FINAL_ID));
    }
}

TEST(SimulationModel, OneSeedReplaysTheSameTournament) {
    // Two generators with the same seed must stay in step. The group stage has to be run on both
    // before the brackets are compared, since it advances their state.
    Rng a(42), b(42);
    const auto scores = sim_group_stage(a);
    EXPECT_EQ(scores, sim_group_stage(b));
    const auto rankings = rankings_of(scores);
    EXPECT_EQ(draw_bracket(rankings, a).records, draw_bracket(rankings, b).records);
}

}  // namespace
