// One chat poll through the real route table, with everyone of the pool online: what each open
// page of a signed-in participant costs the server every 5 seconds.
#include <benchmark/benchmark.h>
#include <sodium.h>

#include <filesystem>
#include <vector>

#include "host/routes.hpp"
#include "pool.hpp"
#include "storage/community_store.hpp"
#include "storage/db.hpp"
#include "util/clock.hpp"
#include "util/paths.hpp"
#include "web/render.hpp"
#include "web/server.hpp"
#include "web/session.hpp"

namespace {

// A pool of `participants`, all of them online and each with a signed cookie.
std::vector<std::string> online_pool(int participants) {
    const auto dir = std::filesystem::temp_directory_path() / ("kp-chat-bench-" + std::to_string(participants));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    kp::set_paths({dir.string(), dir.string(), dir.string(), (dir / "kopbalpot.db").string()});
    kp::bench::make_pool(participants, kp::bench::Results::All);
    std::vector<std::string> cookies;
    auto db = kp::storage::get_db();
    for (int pid = 1; pid <= participants; ++pid) {
        kp::web::Session s;
        s.pid = pid;
        s.pname = "Deelnemer " + std::to_string(pid);
        kp::storage::upsert_online(db, pid, s.pname, kp::storage::now_stamp());
        cookies.push_back(std::string(kp::web::SESSION_COOKIE) + "=" + kp::web::encode_session(s, "bench"));
    }
    return cookies;
}

// Each iteration is the next participant's poll; a round of a thousand takes over a second, so
// each one rewrites a presence row. With the second argument 0 the same participant polls again
// and again, which writes nothing within a second: the difference is what the write costs.
void BM_ChatPoll(benchmark::State& state) {
    auto cookies = online_pool(int(state.range(0)));
    if (state.range(1) == 0) cookies.resize(1);
    static const kp::web::Router router(kp::host::routes());
    kp::web::ServerConfig config;
    config.secret_key = "bench";
    size_t turn = 0;
    for (auto _ : state) {
        kp::web::Request req;
        req.method = "GET";
        req.path = "/chat/messages";
        req.query = {{"since", "0"}};
        req.remote_addr = "127.0.0.1";
        req.headers = {{"Cookie", cookies[turn++ % cookies.size()]}, {"Accept-Encoding", "gzip, deflate, br"},
                       {"Sec-Fetch-Site", "same-origin"}};
        benchmark::DoNotOptimize(kp::web::handle(router, req, config));
    }
}

BENCHMARK(BM_ChatPoll)->ArgNames({"online", "writes"})->Args({1000, 1})->Args({1000, 0})->Args({50, 0})->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (sodium_init() < 0) return 1;
    kp::web::load_templates(std::string(KOPBALPOT_SOURCE_DIR) + "/templates");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
