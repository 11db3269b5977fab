// get_leaderboard against the floor: one plain pass over every prediction and result row.
#include <benchmark/benchmark.h>
#include <sodium.h>

#include <filesystem>
#include <map>

#include "host/platform.hpp"
#include "host/routes.hpp"
#include "pages/frame.hpp"
#include "pool.hpp"
#include "scoring/history.hpp"
#include "scoring/pool.hpp"
#include "scoring/score.hpp"
#include "storage/sqlite.hpp"
#include "util/clock.hpp"
#include "util/paths.hpp"
#include "web/render.hpp"
#include "web/server.hpp"
#include "web/session.hpp"

namespace {

// One pool per size, built on first use and kept for every benchmark of that size.
void use_pool(int participants) {
    static std::map<int, kp::Paths> pools;
    auto it = pools.find(participants);
    if (it == pools.end()) {
        const auto dir = std::filesystem::temp_directory_path() / ("kp-bench-" + std::to_string(participants));
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        kp::Paths p{dir.string(), dir.string(), dir.string(), (dir / "kopbalpot.db").string()};
        kp::set_paths(p);
        kp::bench::make_pool(participants, kp::bench::Results::All);
        it = pools.emplace(participants, p).first;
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

void BM_Floor(benchmark::State& state) {
    use_pool(int(state.range(0)));
    static const char* const queries[] = {
        "SELECT participant_id, grp, match_idx, home_goals, away_goals FROM match_preds",
        "SELECT participant_id, grp, pos1, pos2, pos3, pos4 FROM group_preds",
        "SELECT participant_id, match_id, home_goals, away_goals, penalty_winner, winner FROM ko_preds",
        "SELECT grp, match_idx, home_goals, away_goals FROM match_results",
        "SELECT grp, pos1, pos2, pos3, pos4 FROM group_results",
        "SELECT match_id, home_goals, away_goals, penalty_winner, winner FROM ko_results",
    };
    for (auto _ : state) {
        auto db = kp::storage::get_db();
        long long sum = 0;
        for (const char* sql : queries) {
            SQLite::Statement q(sqlite(db), sql);
            const int n = q.getColumnCount();
            while (q.executeStep())
                for (int c = 0; c < n; ++c) {
                    const auto col = q.getColumn(c);
                    sum += col.isInteger() ? col.getInt64() : col.getBytes();
                }
        }
        benchmark::DoNotOptimize(sum);
    }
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
BENCHMARK(BM_HomeSignedIn)->Arg(50)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    kp::host::tune_allocator();  // as the server does
    if (sodium_init() < 0) return 1;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
