// The rank history: every checkpoint must be exactly the leaderboard of the results known by then.
#include <gtest/gtest.h>

#include <random>

#include "scoring/history.hpp"
#include "scoring/pool.hpp"
#include "storage/db.hpp"
#include "storage/predictions.hpp"
#include "storage/settings.hpp"
#include "support/app.hpp"
#include "support/fill.hpp"
#include "tournament/tournament.hpp"

namespace {

using namespace kp;
using namespace kp::testing;

scoring::RankHistory history_now() {
    auto db = storage::get_db();
    return *scoring::compute_pool_state(db)->history();
}

// Removes every result that lies after checkpoint k, as if the tournament stood there.
void cut_results_after(size_t k) {
    const auto& all = scoring::all_checkpoints();
    const auto& at = all[k];
    for (const auto& [key, meta] : tournament::SCHEDULE_META)
        if (!at.day.empty() && meta.date > at.day)
            exec("DELETE FROM match_results WHERE grp = '" + key.first + "' AND match_idx = " + std::to_string(key.second));
    for (size_t later = k + 1; later < all.size(); ++later)
        for (int mid : tournament::ko_match_ids())
            if (!all[later].round.empty() && tournament::round_of(mid) == all[later].round)
                exec("DELETE FROM ko_results WHERE match_id = " + std::to_string(mid));
    auto db = storage::get_db();
    storage::rerank_group_results(db);
}

// A pool with gaps everywhere: missing predictions, missing results, ties, a bonus, an unapproved
// participant, knock-out winners in the first three rounds and the final.
void fill_random_pool(std::mt19937& rng) {
    auto goals = [&] { return int(rng() % 3); };
    for (const auto& grp : tournament::group_letters())
        for (int i = 0; i < 6; ++i)
            if (rng() % 6) set_result(grp, i, goals(), goals(), /*rerank=*/false);
    {
        auto db = storage::get_db();
        storage::rerank_group_results(db);
    }
    const std::vector<std::string> teams{"Nederland", "Spanje", "Brazilie", "Japan"};
    for (int mid : tournament::ko_match_ids())
        if (mid <= 100 ? rng() % 3 != 0 : mid != 101) set_ko_result(mid, teams[rng() % teams.size()]);
    storage::save_setting_val("bonus_finalist_enabled", "1");
    for (int p = 0; p < 14; ++p) {
        // Three pairs of equal names, so that ties fall through to the id.
        const long long pid = add_participant("P" + std::to_string(p % 11), "p" + std::to_string(p) + "@x.nl", p != 5);
        for (const auto& grp : tournament::group_letters())
            for (int i = 0; i < 6; ++i)
                if (rng() % 5) set_pred(pid, grp, i, goals(), goals(), /*rerank=*/false);
        {
            auto db = storage::get_db();
            storage::rerank_group_preds(db, pid);
        }
        for (int mid : tournament::ko_match_ids())
            if (rng() % 4) set_ko_pred(pid, mid, rng() % 6 ? teams[rng() % teams.size()] : "");
    }
}

TEST(RankHistory, EveryCheckpointIsTheLeaderboardOfTheResultsCutThere) {
    for (unsigned seed : {3u, 11u}) {
        SCOPED_TRACE(seed);
        TempDb tdb;
        std::mt19937 rng(seed);
        fill_random_pool(rng);
        const auto history = history_now();
        ASSERT_EQ(history.checkpoints.size(), scoring::all_checkpoints().size());  // the final has a winner
        ASSERT_EQ(history.standings.size(), 13u);
        // Who predicted each played match exactly, as their own stored predictions say.
        std::map<std::pair<std::string, int>, std::vector<long long>> exact;
        const auto results = storage::get_match_results();
        for (const auto& e : scoring::get_leaderboard())
            for (const auto& [grp, matches] : storage::get_match_preds(e.id))
                for (const auto& [idx, pred] : matches)
                    if (results.count(grp) && results.at(grp).count(idx) &&
                        scoring::match_outcome(pred, results.at(grp).at(idx)) == scoring::Outcome::Exact)
                        exact[{grp, idx}].push_back(e.id);
        for (auto& [match, pids] : exact) std::sort(pids.begin(), pids.end());
        EXPECT_EQ(history.exact_hits, exact);
        for (size_t k = history.checkpoints.size(); k-- > 0;) {
            SCOPED_TRACE(history.checkpoints[k].day + history.checkpoints[k].round);
            cut_results_after(k);
            for (const auto& e : scoring::get_leaderboard()) {
                const auto* s = history.of(e.id);
                ASSERT_NE(s, nullptr);
                EXPECT_EQ((*s)[k].rank, e.rank) << e.name;
                EXPECT_EQ((*s)[k].score, e.score) << e.name;
                EXPECT_EQ((*s)[k].exact, e.exact) << e.name;
            }
        }
    }
}

TEST(RankHistory, EndsAtTheLastCheckpointWithAResultAndCountsEachExactHit) {
    TempDb tdb;
    const long long anna = add_participant("Anna", "a@x.nl"), bram = add_participant("Bram", "b@x.nl");
    EXPECT_TRUE(history_now().checkpoints.empty());

    set_pred(anna, "A", 0, 2, 1);
    set_pred(bram, "A", 0, 1, 0);
    set_pred(bram, "B", 0, 1, 1);
    set_result("A", 0, 2, 1);  // 11 June
    set_result("B", 0, 1, 1);  // 12 June: Bram gets 2 + 4 and passes Anna
    auto h = history_now();
    ASSERT_EQ(h.checkpoints.size(), 2u);
    EXPECT_EQ(h.checkpoints[1].day, "2026-06-12");
    EXPECT_EQ(h.of(anna)->at(0).rank, 1);
    EXPECT_EQ(h.of(bram)->at(0).rank, 2);
    EXPECT_EQ(h.of(bram)->at(1).score, 6);
    EXPECT_EQ(h.of(bram)->at(1).rank, 1);
    EXPECT_EQ(h.exact_hits.at({"A", 0}), std::vector<long long>{anna});
    EXPECT_EQ(h.exact_hits.at({"B", 0}), std::vector<long long>{bram});

    set_ko_result(90, "Spanje");  // a winner of the round of 16: every match day comes before it
    h = history_now();
    ASSERT_EQ(h.checkpoints.size(), 18u + 2u);
    EXPECT_EQ(h.checkpoints.back().round, "r16");
    EXPECT_EQ(h.of(anna)->back().score, 4);
}

TEST(RankHistory, KeptWithThePoolStateItWasComputedFrom) {
    TempDb tdb;
    const long long anna = add_participant("Anna", "a@x.nl");
    set_pred(anna, "A", 0, 2, 1);
    set_result("A", 0, 2, 1);
    scoring::PoolMemo memo;
    const auto state = memo.current();
    const auto first = state->history();
    EXPECT_EQ(state->history(), first);
    EXPECT_EQ(first->of(anna)->back().score, 4);

    set_result("A", 0, 1, 0);
    const auto older = memo.current();
    set_result("A", 0, 0, 0);  // the database moves on before this state's history is asked for
    const auto late = older->history();
    EXPECT_EQ(late->of(anna)->back().score, 2);  // the results of its own state: a right outcome
    EXPECT_EQ(older->history(), late);
    const auto fresh = memo.current();
    EXPECT_NE(fresh->history(), late);
    EXPECT_EQ(fresh->history()->of(anna)->back().score, 0);
}

}  // namespace
