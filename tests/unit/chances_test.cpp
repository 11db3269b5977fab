// The chance simulation: exact answers on pools small enough to work out by hand, its tables
// against the scoring functions, its seeding, and the state before the first result.
#include <gtest/gtest.h>

#include <algorithm>
#include <barrier>
#include <thread>

#include "scoring/chances.hpp"
#include "scoring/chance_runner.hpp"
#include "scoring/pool.hpp"
#include "storage/db.hpp"
#include "storage/settings.hpp"
#include "support/app.hpp"
#include "support/fill.hpp"
#include "sync/simulation.hpp"
#include "tournament/standings.hpp"
#include "tournament/tournament.hpp"
#include "util/workers.hpp"

namespace {

using namespace kp;
using namespace kp::testing;
using scoring::ChanceOptions;
using scoring::Chances;

scoring::ChanceInputs inputs() {
    auto db = storage::get_db();
    SQLite::Transaction tx(sqlite(db));
    auto in = scoring::read_chance_inputs(db);
    tx.commit();
    return in;
}

// Every group match played 1-0 but the last one of group L.
void all_but_one_played() {
    auto db = storage::get_db();
    std::vector<storage::ScoreRow> rows;
    for (const auto& grp : tournament::group_letters())
        for (int i = 0; i < tournament::MATCHES_PER_GROUP; ++i)
            if (grp != "L" || i != 5) rows.push_back({grp, i, 1, 0});
    storage::store_match_results(db, rows);
    storage::rerank_group_results(db);
}

// Draws 1-0, 1-1, 0-1, 1-1 in turn: over 10,000 tournaments with one open match, exactly 2,500
// home wins, 5,000 draws and 2,500 away wins. Keeps a count, so it runs on one thread.
scoring::ScoreModel cycling_model() {
    auto turn = std::make_shared<int>(0);
    return {1, [turn](tournament::Rng&) {
                static const Score cycle[] = {{1, 0}, {1, 1}, {0, 1}, {1, 1}};
                return cycle[(*turn)++ % 4];
            }};
}

TEST(Chances, OneMatchLeftBetweenTwoParticipantsGivesTheChancesWorkedOutByHand) {
    TempDb tdb;
    const long long anna = add_participant("Anna", "anna@example.com");
    const long long bram = add_participant("Bram", "bram@example.com");
    all_but_one_played();
    // Only the open match is predicted, and no group order or bracket: it alone decides.
    set_pred(anna, "L", 5, 1, 0, false);
    set_pred(bram, "L", 5, 0, 1, false);
    storage::save_setting_val("pct_2e", "0");
    storage::save_setting_val("pct_3e", "0");

    ChanceOptions options;
    options.model = cycling_model();
    const Chances c = scoring::simulate_chances(inputs(), options, 1);

    // 1-0: Anna exact. 1-1: nobody scores, and at equal points and exact scores Anna's name
    // ranks first. 0-1: Bram exact.
    ASSERT_TRUE(c.started);
    EXPECT_EQ(c.tournaments, 10000);
    EXPECT_EQ(c.prize_places, 1);
    const size_t a = *c.index_of(anna), b = *c.index_of(bram);
    EXPECT_EQ(c.rows[a].firsts, 7500);
    EXPECT_EQ(c.rows[b].firsts, 2500);
    EXPECT_EQ(c.rows[a].prizes, 7500);
    EXPECT_EQ(c.rows[b].prizes, 2500);

    // Split by the outcome of that match, the next match day's only open one.
    EXPECT_EQ(c.next_day, tournament::SCHEDULE_META.at({"L", 5}).date);
    ASSERT_EQ(c.next.size(), 1u);
    const auto& m = c.next[0];
    EXPECT_EQ(m.grp, "L");
    EXPECT_EQ(m.idx, 5);
    EXPECT_EQ(m.tournaments[scoring::HOME_WIN], 2500);
    EXPECT_EQ(m.tournaments[scoring::DRAW], 5000);
    EXPECT_EQ(m.tournaments[scoring::AWAY_WIN], 2500);
    EXPECT_EQ(m.firsts[scoring::HOME_WIN][a], 2500);
    EXPECT_EQ(m.firsts[scoring::DRAW][a], 5000);
    EXPECT_EQ(m.firsts[scoring::AWAY_WIN][a], 0);
    EXPECT_EQ(m.firsts[scoring::AWAY_WIN][b], 2500);

    // What each needs: Anna a home win or a draw (the first of equals counts), Bram an away win.
    const auto anna_needs = scoring::needs(c, a), bram_needs = scoring::needs(c, b);
    ASSERT_EQ(anna_needs.size(), 1u);
    EXPECT_EQ(anna_needs[0].best, scoring::HOME_WIN);
    EXPECT_EQ(anna_needs[0].chance, (std::array<std::optional<double>, 3>{1.0, 1.0, 0.0}));
    EXPECT_EQ(bram_needs[0].best, scoring::AWAY_WIN);
    EXPECT_EQ(bram_needs[0].chance, (std::array<std::optional<double>, 3>{0.0, 0.0, 1.0}));

    // With 3,000 tournaments the wins and losses come up 750 times each: too few to compare.
    options.model = cycling_model();
    options.tournaments = 3000;
    const auto few = scoring::needs(scoring::simulate_chances(inputs(), options, 1), a);
    EXPECT_EQ(few[0].chance, (std::array<std::optional<double>, 3>{std::nullopt, 1.0, std::nullopt}));
    EXPECT_EQ(few[0].best, scoring::DRAW);
}

TEST(Chances, PrizePlacesFollowThePrizesAndNeverExceedThePool) {
    TempDb tdb;
    const long long anna = add_participant("Anna", "anna@example.com");
    add_participant("Bram", "bram@example.com");
    all_but_one_played();
    set_pred(anna, "L", 5, 1, 0, false);
    ChanceOptions options;
    options.tournaments = 100;
    // Three paid places by default, two participants: both always in them.
    const Chances c = scoring::simulate_chances(inputs(), options, 1);
    EXPECT_EQ(c.prize_places, 2);
    for (const auto& row : c.rows) EXPECT_EQ(row.prizes, 100);
    storage::save_setting_val("pct_1e", "0");
    storage::save_setting_val("pct_2e", "0");
    storage::save_setting_val("pct_3e", "0");
    const Chances none = scoring::simulate_chances(inputs(), options, 1);
    EXPECT_EQ(none.prize_places, 0);
    for (const auto& row : none.rows) EXPECT_EQ(row.prizes, 0);
}

TEST(Chances, TheLastMatchOfTheTournamentIsATossUp) {
    // Everything played but the final; the one who backs the winner gets the final's points.
    TempDb tdb;
    const long long anna = add_participant("Anna", "anna@example.com");
    const long long bram = add_participant("Bram", "bram@example.com");
    tournament::Rng rng(7);
    sync::simulate_all_groups(rng);
    sync::simulate_ko(rng);
    const auto results = storage::get_ko_results();
    const auto& sf = tournament::SF;
    const std::string first = results.at(sf[0].id).winner, second = results.at(sf[1].id).winner;
    exec("DELETE FROM ko_results WHERE match_id = 103");
    set_ko_pred(anna, 103, first);
    set_ko_pred(bram, 103, second);
    const Chances c = scoring::simulate_chances(inputs(), ChanceOptions{}, 3);
    const int a = c.rows[*c.index_of(anna)].firsts, b = c.rows[*c.index_of(bram)].firsts;
    EXPECT_EQ(a + b, 10000);
    // Each side goes through with chance 1/2: 5,000 ± 2 %.
    EXPECT_NEAR(a, 5000, 200);
    EXPECT_TRUE(c.next.empty());
    EXPECT_EQ(c.next_day, "");
}

// A state of the tournament: match days played, and what of a drawn knock-out stage is kept.
struct Stage {
    int days;
    int ko_kept_below;  // knock-out results with a lower match id are kept; 0: no knock-out stage drawn
    bool crowd = false;  // many participants with few kinds of prediction, so that items share lookups
};
void PrintTo(const Stage& s, std::ostream* os) {
    *os << s.days << " days, ko below " << s.ko_kept_below << (s.crowd ? ", crowd" : "");
}

// 120 participants, each group match predicted as one of six scores.
void crowd() {
    exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 120) "
         "INSERT INTO participants (name, email, password_hash, approved) SELECT 'Deelnemer ' || (i % 50), 'd' || i || '@example.com', 'h', 1 FROM n");
    exec("WITH g(grp) AS (VALUES ('A'), ('B'), ('C'), ('D'), ('E'), ('F'), ('G'), ('H'), ('I'), ('J'), ('K'), ('L')), "
         "m(idx) AS (VALUES (0), (1), (2), (3), (4), (5)) INSERT INTO match_preds (participant_id, grp, match_idx, home_goals, away_goals) "
         "SELECT p.id, grp, idx, (p.id + idx) % 3, p.id % 2 FROM participants p, g, m");
}

// A pool of demo participants with full predictions, at several states of the tournament.
class TablesMatchScoring : public ::testing::TestWithParam<Stage> {};

TEST_P(TablesMatchScoring, EveryTotalAndOrderEqualsScorePredictionsAndTheLeaderboardsOrder) {
    TempDb tdb;
    tournament::Rng rng(11);
    const Stage stage = GetParam();
    if (stage.crowd) crowd();
    else
        for (int i = 0; i < 6; ++i) {
            const long long pid = add_participant("Deelnemer " + std::to_string(i % 4), "d" + std::to_string(i) + "@example.com");
            sync::draw_predictions(pid, rng);
        }
    storage::save_setting_val("bonus_finalist_enabled", "1");
    for (int d = 0; d < stage.days; ++d) sync::simulate_next_day(rng);
    if (stage.ko_kept_below) {
        sync::simulate_ko(rng);  // stores its own best thirds, drawn at random rather than allocated
        exec("DELETE FROM ko_results WHERE match_id >= " + std::to_string(stage.ko_kept_below));
    }
    const auto in = inputs();
    const auto played = scoring::play_tournaments(in, scoring::ScoreModel{}, 5, 40);
    for (const auto& t : played) {
        std::vector<scoring::LeaderboardEntry> board;
        for (size_t c = 0; c < in.pool.size(); ++c) {
            const scoring::Predictions preds = scoring::predictions_of(in, c);
            const long long score = scoring::score_predictions(preds, t.outcome);
            int exact = 0;
            for (const auto& [grp, matches] : t.outcome.results)
                for (const auto& [idx, s] : matches) {
                    const auto own = preds.matches.find(grp);
                    if (own != preds.matches.end() && own->second.count(idx))
                        exact += scoring::match_outcome(own->second.at(idx), s) == scoring::Outcome::Exact;
                }
            EXPECT_EQ(t.score[c], score) << in.pool[c].id;
            EXPECT_EQ(t.exact[c], exact) << in.pool[c].id;
            board.push_back({in.pool[c].id, in.pool[c].name, score, 0, 0, 0, exact});
        }
        std::vector<size_t> order(board.size());
        for (size_t i = 0; i < order.size(); ++i) order[i] = i;
        std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return scoring::ranks_before(board[a], board[b]); });
        EXPECT_EQ(t.order, order);
        // Real results stay as they are; the real best thirds' opponents keep their real matches.
        for (const auto& [grp, matches] : in.actual.results)
            for (const auto& [idx, s] : matches) EXPECT_EQ(t.outcome.results.at(grp).at(idx), s);
        for (const auto& [mid, winner] : in.actual.winners) EXPECT_EQ(t.outcome.winners.at(mid), winner);
        EXPECT_EQ(t.outcome.winners.size(), size_t(tournament::NUM_KO_MATCHES));
        // Once the group stage is over, the real best thirds are the opponents.
        if (stage.days == 18)
            for (const auto& [mid, third] : in.best3) {
                const auto [first, second] = tournament::bracket_teams(mid, in.actual.rankings, in.best3, {});
                EXPECT_TRUE(t.outcome.winners.at(mid) == first || t.outcome.winners.at(mid) == third) << mid;
            }
    }
}

// No result yet (no chance figures then, but the tables still play), half the group stage, the
// whole group stage with the real best thirds, and with the round of 32 played too; a crowd.
INSTANTIATE_TEST_SUITE_P(States, TablesMatchScoring,
                         ::testing::Values(Stage{0, 0}, Stage{9, 0}, Stage{18, 73}, Stage{18, 89}, Stage{5, 0, true}));

TEST(Chances, EqualResultsGiveEqualFiguresWhateverTheThreads) {
    TempDb tdb;
    tournament::Rng rng(2);
    for (int i = 0; i < 4; ++i) sync::draw_predictions(add_participant("D" + std::to_string(i), std::to_string(i) + "@example.com"), rng);
    for (int d = 0; d < 5; ++d) sync::simulate_next_day(rng);
    const auto in = inputs();
    const uint64_t seed = scoring::results_seed(in.actual, in.best3);
    util::Workers workers(3);
    ChanceOptions threaded;
    threaded.workers = &workers;
    const Chances one = scoring::simulate_chances(in, ChanceOptions{}, seed);
    const Chances three = scoring::simulate_chances(in, threaded, seed);
    const Chances other = scoring::simulate_chances(in, ChanceOptions{}, seed + 1);
    const auto firsts = [](const Chances& c) {
        std::vector<int> out;
        for (const auto& r : c.rows) out.push_back(r.firsts);
        return out;
    };
    EXPECT_EQ(firsts(one), firsts(three));
    EXPECT_NE(firsts(one), firsts(other));
    ASSERT_EQ(one.next.size(), three.next.size());
    for (size_t m = 0; m < one.next.size(); ++m)
        for (int o = 0; o < scoring::OUTCOME_COUNT; ++o) EXPECT_EQ(one.next[m].firsts[o], three.next[m].firsts[o]);

    // The seed follows the results and nothing else.
    EXPECT_EQ(scoring::results_seed(inputs().actual, in.best3), seed);
    set_pred(in.pool[0].id, "A", 0, 4, 4);
    EXPECT_EQ(scoring::results_seed(inputs().actual, in.best3), seed);
    set_result("L", 5, 3, 3);
    EXPECT_NE(scoring::results_seed(inputs().actual, in.best3), seed);
}

// The figures of fixed pools and seeds, written down from the simulation as it first was: a change
// of how the simulation holds its inputs or plays its tournaments must leave every count as it is.
struct Fixed {
    const char* name;
    int days;           // group match days played
    int ko_kept_below;  // knock-out results below this match id kept; 0: no knock-out stage drawn
    std::string firsts, prizes, next;
};
void PrintTo(const Fixed& f, std::ostream* os) { *os << f.name; }
class FixedFigures : public ::testing::TestWithParam<Fixed> {};

std::string joined(const std::vector<int>& values) {
    std::string out;
    for (int v : values) out += (out.empty() ? "" : " ") + std::to_string(v);
    return out;
}

TEST_P(FixedFigures, EqualInputsAndSeedGiveTheFiguresWrittenDown) {
    TempDb tdb;
    tournament::Rng rng(17);
    // Equal names for the tie order, and one participant without any prediction.
    for (int i = 0; i < 9; ++i) {
        const long long pid = add_participant("Deelnemer " + std::to_string(i % 6), "d" + std::to_string(i) + "@example.com");
        if (i != 4) sync::draw_predictions(pid, rng);
    }
    storage::save_setting_val("bonus_finalist_enabled", "1");
    const Fixed f = GetParam();
    for (int d = 0; d < f.days; ++d) sync::simulate_next_day(rng);
    if (f.ko_kept_below) {
        sync::simulate_ko(rng);
        exec("DELETE FROM ko_results WHERE match_id >= " + std::to_string(f.ko_kept_below));
    }
    const auto in = inputs();
    ChanceOptions options;
    options.tournaments = 4000;
    const Chances c = scoring::simulate_chances(in, options, scoring::results_seed(in.actual, in.best3));
    std::vector<int> firsts, prizes;
    for (const auto& r : c.rows) {
        firsts.push_back(r.firsts);
        prizes.push_back(r.prizes);
    }
    std::string next = c.next_day;
    for (const auto& m : c.next) {
        next += " " + m.grp + std::to_string(m.idx) + ":";
        for (int o = 0; o < scoring::OUTCOME_COUNT; ++o) next += " " + std::to_string(m.tournaments[o]) + "/" + joined(m.firsts[o]);
    }
    EXPECT_EQ(joined(firsts), f.firsts);
    EXPECT_EQ(joined(prizes), f.prizes);
    EXPECT_EQ(next, f.next);
}

INSTANTIATE_TEST_SUITE_P(States, FixedFigures, ::testing::Values(
    Fixed{"ThreeDaysPlayed", 3, 0, "640 688 492 588 362 322 533 375 0", "1761 1915 1569 1674 1253 1145 1425 1258 0",
          "2026-06-14"
          " C0: 1497/273 231 173 265 121 101 207 126 0 1027/142 175 139 159 78 101 136 97 0 1476/225 282 180 164 163 120 190 152 0"
          " C1: 1472/215 248 174 181 113 143 251 147 0 1049/166 187 125 168 104 76 130 93 0 1479/259 253 193 239 145 103 152 135 0"
          " E0: 1490/258 257 248 205 110 108 183 121 0 1050/158 187 112 156 106 86 127 118 0 1460/224 244 132 227 146 128 223 136 0"
          " F0: 1453/191 265 174 225 129 105 209 155 0 1100/190 180 155 150 98 79 144 104 0 1447/259 243 163 213 135 138 180 116 0"},
    Fixed{"GroupStageOver", 18, 0, "1898 369 117 7 1096 37 476 0 0", "3822 1666 1066 719 2753 370 1604 0 0", ""},
    Fixed{"RoundOf16Open", 18, 89, "2372 878 587 0 0 0 163 0 0", "3996 3835 3214 0 0 437 518 0 0", ""},
    Fixed{"QuarterFinalsOpen", 18, 97, "3011 932 0 0 0 57 0 0 0", "4000 4000 3006 0 0 994 0 0 0", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Chances, BeforeTheFirstResultEverybodyStartsEqualAndNothingIsSimulated) {
    TempDb tdb;
    tournament::Rng rng(4);
    sync::draw_predictions(add_participant("Anna", "anna@example.com"), rng);
    sync::draw_predictions(add_participant("Bram", "bram@example.com"), rng);
    const Chances c = scoring::simulate_chances(inputs(), ChanceOptions{}, 1);
    EXPECT_FALSE(c.started);
    EXPECT_EQ(c.tournaments, 0);
    ASSERT_EQ(c.rows.size(), 2u);
    for (const auto& r : c.rows) EXPECT_EQ(r.firsts, 0);
}

TEST(Chances, WithEveryResultInTheLeaderIsCertain) {
    TempDb tdb;
    tournament::Rng rng(5);
    for (int i = 0; i < 3; ++i) sync::draw_predictions(add_participant("D" + std::to_string(i), std::to_string(i) + "@example.com"), rng);
    sync::simulate_all_groups(rng);
    sync::simulate_ko(rng);
    const auto in = inputs();
    const Chances c = scoring::simulate_chances(in, ChanceOptions{}, 1);
    EXPECT_EQ(c.tournaments, 10000);
    for (size_t i = 0; i < c.rows.size(); ++i) {
        EXPECT_EQ(c.rows[i].firsts, i == 0 ? 10000 : 0);  // pool order is the leaderboard's
        EXPECT_EQ(c.rows[i].prizes, 10000);
    }
}

TEST(Chances, AKeptStateShowsTheRunnersFiguresAStateOfItsOwnComputesThemOnce) {
    TempDb tdb;
    tournament::Rng rng(9);
    sync::draw_predictions(add_participant("Anna", "anna@example.com"), rng);
    sync::simulate_next_day(rng);
    scoring::PoolMemo memo;
    const auto state = memo.current();
    ASSERT_TRUE(state->runner->wait_idle(std::chrono::seconds(30)));
    const auto first = state->chances();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->version, state->version);
    EXPECT_EQ(state->chances(), first);
    EXPECT_EQ(first->rows.at(0).firsts, first->tournaments);
    sync::simulate_next_day(rng);
    const auto next = memo.current();
    EXPECT_EQ(next->chances(), first);  // until the run for the new state ends
    ASSERT_TRUE(next->runner->wait_idle(std::chrono::seconds(30)));
    EXPECT_NE(next->chances(), first);
    EXPECT_EQ(next->chances()->version, next->version);

    // Without a runner, requests that ask at the same time share one computation.
    auto db = storage::get_db();
    const auto own = scoring::compute_pool_state(db);
    std::barrier start(4);
    std::vector<std::shared_ptr<const Chances>> seen(4);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&, i] {
            start.arrive_and_wait();
            seen[i] = own->chances();
        });
    for (auto& t : threads) t.join();
    for (const auto& s : seen) EXPECT_EQ(s, seen[0]);
    EXPECT_EQ(seen[0]->rows.at(0).firsts, next->chances()->rows.at(0).firsts);
}

}  // namespace
