// The random model in memory (what a simulation of the rest of the tournament repeats many
// thousands of times), and the two simulations the sync page runs against the database.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "storage/schema.hpp"
#include "storage/sync_store.hpp"
#include "sync/simulation.hpp"
#include "tournament/simulation.hpp"
#include "util/paths.hpp"

namespace {

using namespace kp;

void BM_GroupStageInMemory(benchmark::State& state) {
    tournament::Rng rng(1);
    for (auto _ : state) benchmark::DoNotOptimize(tournament::rankings_of(tournament::sim_group_stage(rng)));
}
BENCHMARK(BM_GroupStageInMemory);

void BM_BracketInMemory(benchmark::State& state) {
    tournament::Rng rng(1);
    const RankingMap rankings = tournament::rankings_of(tournament::sim_group_stage(rng));
    for (auto _ : state) benchmark::DoNotOptimize(tournament::draw_bracket(rankings, rng));
}
BENCHMARK(BM_BracketInMemory);

void BM_TournamentInMemory(benchmark::State& state) {
    tournament::Rng rng(1);
    for (auto _ : state) {
        const RankingMap rankings = tournament::rankings_of(tournament::sim_group_stage(rng));
        benchmark::DoNotOptimize(tournament::draw_bracket(rankings, rng));
    }
}
BENCHMARK(BM_TournamentInMemory);

// simulate_all_groups then simulate_ko on a database file, as the two sync-page actions do.
void BM_SimulateGroupsAndKnockout(benchmark::State& state) {
    const auto dir = std::filesystem::temp_directory_path() / "kp-sim-bench";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    set_paths({dir.string(), dir.string(), dir.string(), (dir / "kopbalpot.db").string()});
    storage::init_db();
    tournament::Rng rng(1);
    for (auto _ : state) {
        // A simulation fills only open matches: each round starts from an empty pool.
        state.PauseTiming();
        storage::reset_results_unless_auto_sync();
        state.ResumeTiming();
        sync::simulate_all_groups(rng);
        benchmark::DoNotOptimize(sync::simulate_ko(rng));
    }
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_SimulateGroupsAndKnockout)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
