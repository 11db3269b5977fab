// The chance computation as a background run does it: read the predictions and results in one
// transaction, then simulate on the run's own threads; with the process's memory around it.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>

#include "pool.hpp"
#include "scoring/chances.hpp"
#include "storage/predictions.hpp"
#include "storage/sqlite.hpp"
#include "sync/simulation.hpp"
#include "util/paths.hpp"
#include "util/system.hpp"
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

// The threads a server gives its runs: half the cores.
unsigned run_threads() { return std::max(1u, std::thread::hardware_concurrency() / 2); }

// A field of /proc/self/status in MB ("VmRSS", "VmHWM").
double status_mb(const std::string& field) {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind(field + ":", 0) == 0) return std::stod(line.substr(field.size() + 1)) / 1024;
    return 0;
}
// CPU seconds of every thread of the process so far.
double process_cpu() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}
// Starts a new peak: VmHWM reads the RSS of now from here on.
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// Reading and simulating, as a run does, with the RSS before it, its peak, and after the run's
// memory went back.
void BM_Chances(benchmark::State& state) {
    use_pool(int(state.range(0)));
    util::Workers workers(run_threads());
    scoring::ChanceOptions options;
    options.workers = &workers;
    sys::return_free_memory();
    const double before = status_mb("VmRSS");
    reset_peak();
    const double cpu = process_cpu();
    for (auto _ : state) {
        const auto in = read_inputs();
        benchmark::DoNotOptimize(scoring::simulate_chances(in, options, scoring::results_seed(in.actual, in.best3)));
    }
    state.counters["cpu_s"] = (process_cpu() - cpu) / double(state.iterations());
    const double peak = status_mb("VmHWM");
    sys::return_free_memory();
    state.counters["rss_before_MB"] = before;
    state.counters["peak_MB"] = peak;
    state.counters["rss_after_MB"] = status_mb("VmRSS");
    state.counters["threads"] = run_threads();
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

BENCHMARK(BM_Chances)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ChanceInputs)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChanceSimulation)->ArgsProduct({{100, 1000, 10000}, {0, 2}})->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
