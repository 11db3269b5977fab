// The server's lanes over real sockets: a JSON save is answered while every page worker is busy
// and more page views wait in their queue.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "support/process.hpp"
#include "web/server.hpp"

namespace {

using namespace std::chrono_literals;
using kp::testing::Socket;
using namespace kp::web;

using kp::testing::contains;

// Page views that hold their worker until the test lets them go.
struct SaveGate {
    std::mutex mutex;
    std::condition_variable changed;
    int inside = 0;
    bool open = false;

    Response hold(Request&) {
        std::unique_lock lock(mutex);
        ++inside;
        changed.notify_all();
        changed.wait_for(lock, 10s, [&] { return open; });
        return Response::text("pagina");
    }
    bool wait_inside(int n) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, 5s, [&] { return inside >= n; });
    }
    void release() {
        std::lock_guard lock(mutex);
        open = true;
        changed.notify_all();
    }
};

TEST(SaveLane, ASaveIsAnsweredWhileEveryPageWorkerIsBusyAndPagesQueue) {
    SaveGate gate;
    const Router router({
        {GET, "/traag", [&](Request& r) { return gate.hold(r); }},
        {POST, "/bewaar", [](Request&) { return Response::json_text(R"({"ok": true})"); }, Kind::JsonSave},
    });
    ServerConfig config;
    config.secret_key = "lane-test-secret";
    Server server(router, config);
    const int port = server.bind("127.0.0.1", 0);
    ASSERT_GT(port, 0);
    std::thread serving([&] { server.listen(); });

    // Four page views fill the four workers; two more wait in their queue.
    std::vector<Socket> pages;
    for (int i = 0; i < 6; ++i) {
        pages.emplace_back(port, "127.0.0.1", 15s);
        ASSERT_TRUE(pages.back().send("GET /traag HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
    }
    ASSERT_TRUE(gate.wait_inside(4));

    Socket save(port, "127.0.0.1", 3s);
    const std::string body = R"({"scores": {}})";
    ASSERT_TRUE(save.send("POST /bewaar HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                          "Sec-Fetch-Site: same-origin\r\nContent-Length: " +
                          std::to_string(body.size()) + "\r\n\r\n" + body));
    const std::string answer = save.read_response();
    EXPECT_TRUE(contains(answer, "HTTP/1.1 200")) << answer;
    EXPECT_TRUE(contains(answer, R"({"ok": true})"));
    {
        std::lock_guard lock(gate.mutex);
        EXPECT_EQ(gate.inside, 4) << "the queued page views ran beside the save";
    }

    gate.release();
    for (auto& page : pages) EXPECT_TRUE(contains(page.read_response(), "pagina"));
    server.stop();
    serving.join();
}

}  // namespace
