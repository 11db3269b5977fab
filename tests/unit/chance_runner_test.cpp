// The background runner of the chances: its threads, the figures it finishes (none before the
// first result), one more run for a burst of changes during a run, figures kept when nothing they
// follow from changed, and a failed run that leaves the last figures standing.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include "scoring/chance_runner.hpp"
#include "scoring/pool.hpp"
#include "storage/db.hpp"
#include "storage/settings.hpp"
#include "support/app.hpp"
#include "support/fill.hpp"
#include "sync/simulation.hpp"
#include "util/clock.hpp"

namespace {

using namespace kp;
using namespace kp::testing;
using namespace std::chrono_literals;
using scoring::ChanceRunner;

constexpr auto LONG_ENOUGH = 30s;  // for a run of a few participants, on a slow machine too

std::shared_ptr<const scoring::PoolState> state_now() {
    auto db = storage::get_db();
    return scoring::compute_pool_state(db);
}

// A pool halfway through its first match days.
void small_pool() {
    tournament::Rng rng(3);
    for (int i = 0; i < 4; ++i) sync::draw_predictions(add_participant("D" + std::to_string(i), std::to_string(i) + "@example.com"), rng);
    for (int d = 0; d < 4; ++d) sync::simulate_next_day(rng);
}

ChanceRunner::Options quick() {
    ChanceRunner::Options o;
    o.threads = 2;
    o.settle = 0ms;
    o.simulation.tournaments = 2000;
    return o;
}

TEST(ChanceRunner, HalfTheCoresAndNeverAllOfThem) {
    const std::pair<unsigned, unsigned> cases[] = {{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 2}, {15, 7}, {64, 32}};
    for (const auto& [cores, threads] : cases) {
        EXPECT_EQ(scoring::chance_threads(cores), threads) << cores;
        if (cores > 1) {
            EXPECT_LT(scoring::chance_threads(cores), cores);
        }
    }
}

TEST(ChanceRunner, FinishesTheFiguresOfTheStateItFollows) {
    TempDb tdb;
    small_pool();
    clock::freeze(clock::make(2026, 6, 15, 14, 3));
    ChanceRunner runner(quick());
    const auto state = state_now();
    EXPECT_EQ(runner.latest(state->db_path), nullptr);  // nothing before the first run
    runner.follow(*state);
    ASSERT_TRUE(runner.wait_idle(LONG_ENOUGH));
    const auto figures = runner.latest(state->db_path);
    ASSERT_NE(figures, nullptr);
    EXPECT_EQ(figures->version, state->version);
    EXPECT_EQ(figures->finished, clock::make(2026, 6, 15, 14, 3));
    EXPECT_EQ(runner.latest(state->db_path + "-other"), nullptr);
    EXPECT_EQ(runner.simulations(), 1);

    // The figures a simulation of the same inputs and seed gives.
    auto db = storage::get_db();
    const auto in = scoring::read_chance_inputs(db);
    scoring::ChanceOptions options;
    options.tournaments = 2000;
    const auto direct = scoring::simulate_chances(in, options, scoring::results_seed(in.actual, in.best3));
    ASSERT_EQ(figures->rows.size(), direct.rows.size());
    for (size_t i = 0; i < direct.rows.size(); ++i) EXPECT_EQ(figures->rows[i].firsts, direct.rows[i].firsts);

    // The same version again is no change.
    runner.follow(*state);
    ASSERT_TRUE(runner.wait_idle(LONG_ENOUGH));
    EXPECT_EQ(runner.latest(state->db_path), figures);
}

TEST(ChanceRunner, NoRunBeforeTheFirstResult) {
    TempDb tdb;
    tournament::Rng rng(3);
    sync::draw_predictions(add_participant("Anna", "anna@example.com"), rng);
    ChanceRunner runner(quick());
    runner.follow(*state_now());
    ASSERT_TRUE(runner.wait_idle(LONG_ENOUGH));
    EXPECT_EQ(runner.latest(tdb.db_path()), nullptr);
    set_result("A", 0, 1, 0);
    runner.follow(*state_now());
    ASSERT_TRUE(runner.wait_idle(LONG_ENOUGH));
    EXPECT_NE(runner.latest(tdb.db_path()), nullptr);
}

TEST(ChanceRunner, ABurstOfChangesDuringARunMakesOneMoreRunForTheNewest) {
    TempDb tdb;
    small_pool();
    // The run's first drawn score waits until the burst is over.
    auto gate = std::make_shared<std::atomic<int>>(0);  // 1: a draw waits; 2: open
    ChanceRunner::Options o = quick();
    o.simulation.model.draw = [gate](tournament::Rng& rng) {
        int closed = 0;
        if (gate->compare_exchange_strong(closed, 1)) gate->notify_all();
        while (gate->load() != 2) gate->wait(1);
        return tournament::_sim_score(rng);
    };
    ChanceRunner runner(o);
    runner.follow(*state_now());
    while (gate->load() == 0) gate->wait(0);
    std::shared_ptr<const scoring::PoolState> last;
    for (int i = 0; i < 5; ++i) {
        set_result("L", 5, i, 0);
        last = state_now();
        runner.follow(*last);
    }
    gate->store(2);
    gate->notify_all();
    ASSERT_TRUE(runner.wait_idle(LONG_ENOUGH));
    EXPECT_EQ(runner.simulations(), 2);
    EXPECT_EQ(runner.latest(last->db_path)->version, last->version);
}

TEST(ChanceRunner, AChangeThatLeavesTheInputsAsTheyWereKeepsTheFigures) {
    TempDb tdb;
    small_pool();
    clock::freeze(clock::make(2026, 6, 15, 14, 3));
    ChanceRunner runner(quick());
    runner.follow(*state_now());
    ASSERT_TRUE(runner.wait_idle(LONG_ENOUGH));
    const auto first = runner.latest(tdb.db_path());

    clock::freeze(clock::make(2026, 6, 15, 14, 9));
    storage::save_setting_val("last_sync", "2026-06-15T14:09:00");  // nothing the simulation reads
    const auto later = state_now();
    ASSERT_NE(later->version, first->version);
    runner.follow(*later);
    ASSERT_TRUE(runner.wait_idle(LONG_ENOUGH));
    const auto kept = runner.latest(tdb.db_path());
    EXPECT_EQ(runner.simulations(), 1);
    EXPECT_EQ(kept->version, later->version);
    EXPECT_EQ(kept->finished, first->finished);  // the figures are the ones computed then
    EXPECT_EQ(kept->rows.size(), first->rows.size());

    for (const auto& [key, value] : std::vector<std::pair<std::string, std::string>>{{"exact_score", "7"}, {"pct_3e", "0"}}) {
        SCOPED_TRACE(key);
        const long long before = runner.simulations();
        storage::save_setting_val(key, value);  // the points table and the prize places are inputs
        runner.follow(*state_now());
        ASSERT_TRUE(runner.wait_idle(LONG_ENOUGH));
        EXPECT_EQ(runner.simulations(), before + 1);
    }
    EXPECT_EQ(runner.latest(tdb.db_path())->finished, clock::make(2026, 6, 15, 14, 9));
}

TEST(ChanceRunner, AFailedRunLeavesTheLastFiguresAndTheNextChangeTriesAgain) {
    TempDb tdb;
    small_pool();
    ChanceRunner runner(quick());
    runner.follow(*state_now());
    ASSERT_TRUE(runner.wait_idle(LONG_ENOUGH));
    const auto figures = runner.latest(tdb.db_path());

    scoring::PoolState broken;  // a state kept just before a prediction table went missing
    broken.version = state_now()->version;
    broken.version->changes += 1;
    broken.db_path = tdb.db_path();
    exec("ALTER TABLE ko_preds RENAME TO ko_preds_away");
    runner.follow(broken);
    ASSERT_TRUE(runner.wait_idle(LONG_ENOUGH));
    EXPECT_EQ(runner.latest(tdb.db_path()), figures);

    exec("ALTER TABLE ko_preds_away RENAME TO ko_preds");
    set_result("L", 5, 3, 3);
    runner.follow(*state_now());
    ASSERT_TRUE(runner.wait_idle(LONG_ENOUGH));
    EXPECT_NE(runner.latest(tdb.db_path()), figures);
}

}  // namespace
