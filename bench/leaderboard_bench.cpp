// get_leaderboard against the floor: one plain pass over exactly the rows and columns it reads.
#include <benchmark/benchmark.h>
#include <sodium.h>

#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <vector>

#include "host/platform.hpp"
#include "host/routes.hpp"
#include "pages/frame.hpp"
#include "pool.hpp"
#include "scoring/history.hpp"
#include "scoring/pool.hpp"
#include "scoring/score.hpp"
#include "storage/settings.hpp"
#include "storage/sqlite.hpp"
#include "util/clock.hpp"
#include "util/paths.hpp"
#include "web/render.hpp"
#include "web/server.hpp"
#include "web/session.hpp"

namespace {

// One pool per size, built on first use and kept for every benchmark of that size, in folders of
// this process alone (benchmarks of other builds may run at the same time), removed at the end.
std::map<int, kp::Paths>& pools() {
    static std::map<int, kp::Paths> made;
    return made;
}

void use_pool(int participants) {
    auto& made = pools();
    auto it = made.find(participants);
    if (it == made.end()) {
        const auto dir = std::filesystem::temp_directory_path() /
                         ("kp-bench-" + std::to_string(getpid()) + "-" + std::to_string(participants));
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        kp::Paths p{dir.string(), dir.string(), dir.string(), (dir / "kopbalpot.db").string()};
        kp::set_paths(p);
        kp::bench::make_pool(participants, kp::bench::Results::All);
        it = made.emplace(participants, p).first;
    }
    kp::set_paths(it->second);
}

void BM_Leaderboard(benchmark::State& state) {
    use_pool(int(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(kp::scoring::get_leaderboard());
}

// The rank history as the pool's state computes it on first use, from the state's predictions:
// one pass over every member's predictions, one ranking per checkpoint.
void BM_RankHistory(benchmark::State& state) {
    use_pool(int(state.range(0)));
    auto db = kp::storage::get_db();
    const auto pool = kp::scoring::compute_pool_state(db);
    const auto predictions = pool->predictions();
    for (auto _ : state) benchmark::DoNotOptimize(kp::scoring::compute_rank_history(*predictions, pool->inputs));
}

// Everything the pages keep between requests, as the first request after a change computes it.
void BM_PoolState(benchmark::State& state) {
    use_pool(int(state.range(0)));
    for (auto _ : state) {
        auto db = kp::storage::get_db();
        benchmark::DoNotOptimize(kp::scoring::compute_pool_state(db));
    }
}

// The floor under get_leaderboard: one plain pass of SQLite's own interface, on a kept connection
// as get_leaderboard's, over exactly what it reads: the results, the points table, the approved
// participants, every group-match prediction, the group rankings only once a group is complete,
// and of the knock-out predictions the winner alone. Each value is touched once: by the plain
// sqlite3_column_* calls, or (`once`) taken once with sqlite3_column_value as the row readers take
// it, which leaves only the leaderboard's own work between the two.
long long leaderboard_floor(bool once) {
    auto db = kp::storage::get_db();
    sqlite3* handle = sqlite(db).getHandle();
    long long sum = 0;
    const auto pass = [&](const std::string& sql) {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(handle, sql.c_str(), -1, &st, nullptr);
        const int n = sqlite3_column_count(st);
        while (sqlite3_step(st) == SQLITE_ROW)
            for (int c = 0; c < n; ++c) {
                if (once) {
                    sqlite3_value* v = sqlite3_column_value(st, c);
                    if (sqlite3_value_type(v) == SQLITE_INTEGER) {
                        sum += sqlite3_value_int64(v);
                    } else {
                        const unsigned char* text = sqlite3_value_text(v);
                        sum += text ? text[0] + sqlite3_value_bytes(v) : 0;
                    }
                } else if (sqlite3_column_type(st, c) == SQLITE_INTEGER) {
                    sum += sqlite3_column_int64(st, c);
                } else {
                    const unsigned char* text = sqlite3_column_text(st, c);
                    sum += text ? text[0] + sqlite3_column_bytes(st, c) : 0;
                }
            }
        sqlite3_finalize(st);
    };
    std::string keys;
    for (const auto& [key, value] : kp::storage::DEFAULT_PTS()) keys += (keys.empty() ? "'" : ", '") + key + "'";
    pass("SELECT key, value FROM settings WHERE key IN (" + keys + ")");
    pass("SELECT grp, pos1, pos2, pos3, pos4 FROM group_results");
    pass("SELECT match_id, winner FROM ko_results WHERE winner IS NOT NULL AND winner <> ''");
    // Whether a group is complete follows from the results, read here as the leaderboard reads them.
    std::map<std::string, int> played;
    {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(handle, "SELECT grp, match_idx, home_goals, away_goals FROM match_results", -1, &st, nullptr);
        while (sqlite3_step(st) == SQLITE_ROW) {
            ++played[reinterpret_cast<const char*>(sqlite3_column_text(st, 0))];
            sum += sqlite3_column_int(st, 1) + sqlite3_column_int(st, 2) + sqlite3_column_int(st, 3);
        }
        sqlite3_finalize(st);
    }
    pass("SELECT id, name, paid FROM participants WHERE approved = 1");
    pass("SELECT participant_id, grp, match_idx, home_goals, away_goals FROM match_preds");
    if (std::any_of(played.begin(), played.end(), [](const auto& g) { return g.second == 6; }))
        pass("SELECT participant_id, grp, pos1, pos2, pos3, pos4 FROM group_preds");
    pass("SELECT participant_id, match_id, winner FROM ko_preds");
    return sum;
}

void BM_Floor(benchmark::State& state) {
    use_pool(int(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(leaderboard_floor(false));
}

// get_leaderboard and both floors side by side, in turn in every iteration, so that all fall into
// the same speed steps of the machine: the medians of each and of the ratios per iteration.
void BM_LeaderboardAgainstFloor(benchmark::State& state) {
    use_pool(int(state.range(0)));
    using clock = std::chrono::steady_clock;
    const auto ms = [](clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
    std::vector<double> board_ms, floor_ms, once_ms, ratios, once_ratios;
    for (auto _ : state) {
        const auto t0 = clock::now();
        benchmark::DoNotOptimize(leaderboard_floor(false));
        const auto t1 = clock::now();
        benchmark::DoNotOptimize(kp::scoring::get_leaderboard());
        const auto t2 = clock::now();
        benchmark::DoNotOptimize(leaderboard_floor(true));
        const auto t3 = clock::now();
        floor_ms.push_back(ms(t1 - t0));
        board_ms.push_back(ms(t2 - t1));
        once_ms.push_back(ms(t3 - t2));
        ratios.push_back(board_ms.back() / floor_ms.back());
        once_ratios.push_back(board_ms.back() / once_ms.back());
    }
    const auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v.empty() ? 0.0 : v[v.size() / 2];
    };
    state.counters["leaderboard_ms"] = median(board_ms);
    state.counters["floor_ms"] = median(floor_ms);
    state.counters["ratio"] = median(ratios);
    state.counters["floor_once_ms"] = median(once_ms);
    state.counters["ratio_once"] = median(once_ratios);
}

// The state after one change, made from the state before it as the first request after a change
// makes it: a result (every score again from the predictions in memory) or one participant's save.
void next_state_after(benchmark::State& state, const std::function<void(int round)>& change) {
    use_pool(int(state.range(0)));
    auto db = kp::storage::get_db();
    auto earlier = kp::scoring::compute_pool_state(db);
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        change(++round);
        state.ResumeTiming();
        earlier = kp::scoring::next_pool_state(db, earlier);
    }
}

void BM_NextStateAfterResult(benchmark::State& state) {
    next_state_after(state, [](int round) {
        auto db = kp::storage::get_db();
        sqlite(db).exec("UPDATE match_results SET home_goals = " + std::to_string(round % 4) + " WHERE grp = 'A' AND match_idx = 0");
    });
}

void BM_NextStateAfterSave(benchmark::State& state) {
    next_state_after(state, [](int round) {
        auto db = kp::storage::get_db();
        sqlite(db).exec("UPDATE match_preds SET home_goals = " + std::to_string(round % 4) +
                        " WHERE participant_id = 2 AND grp = 'A' AND match_idx = 0");
    });
}

// The signed-in home page through the real route table and session cookie, without a socket:
// the same request as over HTTP, measured beside get_leaderboard under the same conditions.
void BM_HomeSignedIn(benchmark::State& state) {
    use_pool(int(state.range(0)));
    kp::clock::freeze(kp::clock::make(2026, 6, 29, 12));
    static const bool loaded = (kp::web::load_templates(std::string(KOPBALPOT_SOURCE_DIR) + "/templates"), true);
    (void)loaded;
    static const kp::web::Router router(kp::host::routes());
    kp::web::ServerConfig config;
    config.secret_key = "bench";
    config.deployment.pool = kp::pages::keep_pool();
    kp::web::Session session;
    kp::storage::Participant p;
    p.id = 1;
    p.name = "Deelnemer 1";
    kp::web::begin_participant_session(session, p);
    const std::string cookie = std::string(kp::web::SESSION_COOKIE) + "=" + kp::web::encode_session(session, config.secret_key);
    for (auto _ : state) {
        kp::web::Request req;
        req.method = "GET";
        req.path = "/";
        req.remote_addr = "127.0.0.1";
        req.headers = {{"Cookie", cookie}, {"Accept-Encoding", "gzip, deflate, br"}};
        benchmark::DoNotOptimize(kp::web::handle(router, req, config));
    }
}

// A page through the real route table, signed in as participant 1, with the pool's state kept by
// one server as between requests on an unchanged database.
const char* const PAGES[] = {"/ping", "/voorspellingen/wedstrijden", "/deelnemer/1", "/", "/poulestanden", "/stand", "/tv", "/kansen"};

void BM_Page(benchmark::State& state) {
    use_pool(int(state.range(0)));
    const char* path = PAGES[state.range(1)];
    state.SetLabel(path);
    kp::clock::freeze(kp::clock::make(2026, 6, 29, 12));
    static const bool loaded = (kp::web::load_templates(std::string(KOPBALPOT_SOURCE_DIR) + "/templates"), true);
    (void)loaded;
    static const kp::web::Router router(kp::host::routes());
    kp::web::ServerConfig config;
    config.secret_key = "bench";
    config.deployment.pool = kp::pages::keep_pool();
    kp::web::Session session;
    kp::storage::Participant p;
    p.id = 1;
    p.name = "Deelnemer 1";
    kp::web::begin_participant_session(session, p);
    const std::string cookie = std::string(kp::web::SESSION_COOKIE) + "=" + kp::web::encode_session(session, config.secret_key);
    const auto request = [&] {
        kp::web::Request req;
        req.method = "GET";
        req.path = path;
        req.remote_addr = "127.0.0.1";
        req.headers = {{"Cookie", cookie}, {"Accept-Encoding", "gzip, deflate, br"}};
        return kp::web::handle(router, req, config).body.size();
    };
    request();  // computes the pool's state, as the first request after a change does
    size_t bytes = 0;
    for (auto _ : state) bytes = request();
    state.counters["bytes"] = double(bytes);
}

BENCHMARK(BM_Page)->ArgsProduct({{10, 10000}, {0, 1, 2, 3, 4, 5, 6, 7}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Leaderboard)->Arg(50)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RankHistory)->Arg(50)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PoolState)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Floor)->Arg(50)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LeaderboardAgainstFloor)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NextStateAfterResult)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NextStateAfterSave)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HomeSignedIn)->Arg(50)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    kp::host::tune_allocator();  // as the server does
    if (sodium_init() < 0) return 1;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    kp::storage::close_idle_connections();
    for (const auto& [size, paths] : pools()) std::filesystem::remove_all(paths.data_dir);
    return 0;
}
