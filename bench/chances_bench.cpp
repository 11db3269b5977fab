// The chance computation as the first request after a change of results runs it: read the
// predictions and results in one transaction, then simulate on a thread per core.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <map>

#include "pool.hpp"
#include "scoring/chances.hpp"
#include "storage/predictions.hpp"
#include "storage/sqlite.hpp"
#include "sync/simulation.hpp"
#include "util/paths.hpp"
#include "util/workers.hpp"

namespace {

using namespace kp;

// A pool per size with the first match days played until half the group matches have a result.
void use_pool(int participants) {
    static std::map<int, Paths> pools;
    auto it = pools.find(participants);
    if (it == pools.end()) {
        const auto dir = std::filesystem::temp_directory_path() / ("kp-chances-bench-" + std::to_string(participants));
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        Paths p{dir.string(), dir.string(), dir.string(), (dir / "kopbalpot.db").string()};
        set_paths(p);
        bench::make_pool(participants, bench::Results::None);
        tournament::Rng rng(2026);
        for (int played = 0; played < 36;) played += sync::simulate_next_day(rng).matches;
        it = pools.emplace(participants, p).first;
    }
    set_paths(it->second);
}

scoring::ChanceInputs read_inputs() {
    auto db = storage::get_db();
    SQLite::Transaction tx(sqlite(db));
    auto in = scoring::read_chance_inputs(db);
    tx.commit();
    return in;
}

util::Workers& workers() {
    static util::Workers w;
    return w;
}

// Reading and simulating, as PoolState::chances() does on first use.
void BM_Chances(benchmark::State& state) {
    use_pool(int(state.range(0)));
    scoring::ChanceOptions options;
    options.workers = &workers();
    for (auto _ : state) {
        const auto in = read_inputs();
        benchmark::DoNotOptimize(scoring::simulate_chances(in, options, scoring::results_seed(in.actual, in.best3)));
    }
}

void BM_ChanceInputs(benchmark::State& state) {
    use_pool(int(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(read_inputs());
}

// The simulation alone; range(1) threads, 0 meaning on the calling thread only.
void BM_ChanceSimulation(benchmark::State& state) {
    use_pool(int(state.range(0)));
    const auto in = read_inputs();
    util::Workers pool(unsigned(state.range(1)));
    scoring::ChanceOptions options;
    options.workers = state.range(1) ? &pool : nullptr;
    for (auto _ : state) benchmark::DoNotOptimize(scoring::simulate_chances(in, options, 1));
}

}  // namespace

BENCHMARK(BM_Chances)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ChanceInputs)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChanceSimulation)->ArgsProduct({{100, 1000}, {0, 2}})->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
