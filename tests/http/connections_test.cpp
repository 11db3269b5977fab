// What the server keeps when many connections arrive: clients counted per IPv4 address and IPv6
// /64, caps per client and in all, which connections are closed to make room, slow and idle clients
// beside a probe, the idle and head deadlines, the line of one client's requests, the floor on an
// answer's pace, and big answers held once. Deadlines are set short here, and margins wide.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "support/process.hpp"
#include "support/temp_db.hpp"
#include "web/server.hpp"
#include "web/shared_bodies.hpp"

namespace {

using namespace std::chrono_literals;
using kp::testing::Socket;
using namespace kp::web;

using kp::testing::contains;
using kp::testing::status_line;

TEST(AddressKey, IPv4AsItIsMappedIPv4AsIPv4AndIPv6ByItsSlash64) {
    const std::pair<const char*, const char*> cases[] = {
        {"192.0.2.7", "192.0.2.7"},
        {"::ffff:192.0.2.7", "192.0.2.7"},
        {"2001:db8:1:2:aaaa:bbbb:cccc:dddd", "2001:db8:1:2::/64"},
        {"2001:db8:1:2::1", "2001:db8:1:2::/64"},
        {"2001:db8:1:3::1", "2001:db8:1:3::/64"},
        {"::1", "::/64"},
        {"geen adres", "geen adres"},
    };
    for (const auto& [address, key] : cases) EXPECT_EQ(address_key(address), key) << address;
}

// Tickets of a budget as a connection holds them, each with a name that its close reports.
struct Budget {
    explicit Budget(ConnectionRules rules) : budget(rules, {4, 2}) {}

    bool add(const std::string& key, const std::string& name, Phase phase) {
        auto ticket = budget.admit(key);
        if (!ticket) return false;
        ticket->enter(phase);
        ticket->on_evict([this, name] { closed.push_back(name); });
        tickets.push_back(std::move(*ticket));
        return true;
    }
    void add_many(const std::string& key, const std::string& name, Phase phase, int n) {
        for (int i = 0; i < n; ++i) ASSERT_TRUE(add(key, name, phase)) << name << " " << i;
    }

    ConnectionBudget budget;
    std::vector<ConnectionBudget::Ticket> tickets;
    std::vector<std::string> closed;
};

TEST(ConnectionBudget, NearTheTotalIdleOnesGoFirstThenSlowOnesEachTimeFromTheClientHoldingMost) {
    ConnectionRules rules;
    rules.total = 64;  // room is made for one more once 63 are open
    rules.slow_after = 200ms;
    Budget b(rules);
    b.add_many("groot", "groot traag", Phase::Reading, 28);
    b.add_many("midden", "midden traag", Phase::Reading, 17);
    std::this_thread::sleep_for(250ms);
    b.add_many("groot", "groot wacht", Phase::Idle, 2);
    b.add_many("midden", "midden wacht", Phase::Idle, 3);
    b.add_many("klein", "klein bezig", Phase::Handling, 10);  // with a worker: never closed
    b.add_many("klein", "klein vers", Phase::Reading, 3);     // a head just begun: not slow yet
    ASSERT_TRUE(b.closed.empty());
    ASSERT_EQ(b.budget.open(), 63);

    for (int i = 0; i < 20; ++i) ASSERT_TRUE(b.add("nieuw", "nieuw", Phase::Handling)) << i;
    const std::vector<std::string> expected_first = {"groot wacht", "groot wacht", "midden wacht", "midden wacht",
                                                     "midden wacht"};
    ASSERT_EQ(b.closed.size(), 20u);
    EXPECT_EQ(std::vector(b.closed.begin(), b.closed.begin() + 5), expected_first);
    // Then the slow ones of "groot" (30 - 2 idle = 28 open) until it holds no more than "midden" (17).
    EXPECT_EQ(std::vector(b.closed.begin() + 5, b.closed.begin() + 16), std::vector<std::string>(11, "groot traag"));
    const std::map<std::string, int> tail = {{"groot traag", 2}, {"midden traag", 2}};
    std::map<std::string, int> seen;
    for (auto it = b.closed.begin() + 16; it != b.closed.end(); ++it) ++seen[*it];
    EXPECT_EQ(seen, tail) << "equal holders take turns";
    EXPECT_EQ(b.budget.open("klein"), 13);
    EXPECT_EQ(b.budget.open(), 63);
}

TEST(ConnectionBudget, RefusesOnlyWhenNothingCanBeClosed) {
    struct Case {
        const char* name;
        Phase phase;
        std::chrono::milliseconds slow_after;
        bool admitted;
    };
    const Case cases[] = {
        {"all with a worker", Phase::Handling, 0ms, false},
        {"all writing, none slow yet", Phase::Writing, 1h, false},
        {"all writing and slow", Phase::Writing, 0ms, true},
        {"all reading, none slow yet", Phase::Reading, 1h, true},  // at the start of a burst
        {"all reading and slow", Phase::Reading, 0ms, true},
        {"all idle", Phase::Idle, 1h, true},
    };
    for (const auto& c : cases) {
        for (const bool per_client : {true, false}) {
            ConnectionRules rules;
            rules.total = per_client ? 100 : 8;
            rules.per_address = per_client ? 8 : 100;
            rules.slow_after = c.slow_after;
            Budget b(rules);
            // Full first (nothing to close on the way), then each in the case's phase.
            b.add_many("vol", "vol", Phase::Handling, 8);
            for (auto& t : b.tickets) t.enter(c.phase);
            const std::string who = std::string(c.name) + (per_client ? ", at the client's cap" : ", at the total");
            EXPECT_EQ(b.add(per_client ? "vol" : "ander", "nieuw", Phase::Reading), c.admitted) << who;
            EXPECT_EQ(b.closed.size(), c.admitted ? 1u : 0u) << who;
            // The cap of one client leaves the others alone.
            if (per_client) {
                EXPECT_TRUE(b.add("ander", "ander", Phase::Reading)) << who;
            }
        }
    }
}

TEST(ConnectionBudget, BusyWorkersTakeTheWaitingClientsInTurnOneRequestEachPerLane) {
    ConnectionBudget budget(ConnectionRules{}, {2, 1});
    std::vector<ConnectionBudget::Ticket> office, home;
    for (int i = 0; i < 5; ++i) office.push_back(*budget.admit("kantoor"));
    home.push_back(*budget.admit("thuis"));
    std::vector<std::string> started;
    const auto begin = [&](ConnectionBudget::Ticket& t, int lane, std::string name) {
        t.begin_request(lane, [&started, name] { started.push_back(name); });
    };
    for (int i = 0; i < 5; ++i) begin(office[i], 0, "kantoor " + std::to_string(i));
    begin(home[0], 0, "thuis");
    begin(office[0], 1, "kantoor bewaart");  // the saves' lane has a worker of its own
    EXPECT_EQ(started, (std::vector<std::string>{"kantoor 0", "kantoor 1", "kantoor bewaart"}));
    for (int i = 0; i < 4; ++i) office[i].end_request(0);
    EXPECT_EQ(started, (std::vector<std::string>{"kantoor 0", "kantoor 1", "kantoor bewaart", "kantoor 2", "thuis",
                                                 "kantoor 3", "kantoor 4"}));
}

TEST(SharedBodies, EqualBigBodiesAreHeldOnceWhileAnyConnectionHoldsThem) {
    SharedBodies bodies;
    const std::string page(SharedBodies::SHARE_FROM * 4, 'p');
    std::string other = page;
    other[other.size() - 1] = 'q';  // differs where no fingerprint looks
    const auto a = bodies.hold(page), b = bodies.hold(page), c = bodies.hold(other);
    EXPECT_EQ(a.get(), b.get());
    EXPECT_NE(a.get(), c.get());
    EXPECT_EQ(*c, other);
    EXPECT_EQ(bodies.held(), 2u);
    const std::string small(100, 's');
    EXPECT_NE(bodies.hold(small).get(), bodies.hold(small).get());
    // A compressed body made in a buffer sized for the page it came from keeps none of that room.
    for (const size_t size : {size_t(1000), SharedBodies::SHARE_FROM * 2}) {
        std::string compressed(10 << 20, 'c');
        compressed.resize(size);
        EXPECT_LT(bodies.hold(std::move(compressed))->capacity(), size * 2) << size;
    }
}

// A server on a free loopback port with its own serving thread.
struct Running {
    Running(const Router& router, ConnectionRules rules = {}) : server(router, config(), rules) {
        port = server.bind("127.0.0.1", 0);
        serving = std::thread([this] { server.listen(); });
    }
    ~Running() {
        server.stop();
        serving.join();
    }
    static ServerConfig config() {
        ServerConfig c;
        c.secret_key = "connections-test-secret";
        return c;
    }
    std::string get(const Socket& s, const std::string& path) const {
        if (!s.send("GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")) return "";
        return s.read_response();
    }

    kp::testing::TempDb paths{false};  // before the server: what it logs goes here, not into the working directory
    Server server;
    int port = 0;
    std::thread serving;
};

const Router& page_router() {
    static const Router router({
        {GET, "/pagina", [](Request&) { return Response::html("<p>pagina</p>"); }},
        {GET, "/js/<path>", [](Request& r) { return Response::text("// " + r.params[0]); }},
    });
    return router;
}

TEST(Connections, AnOfficeBehindOneAddressLoadsEveryPageAndScriptOnFortyEightConnections) {
    Running running(page_router());
    // Eight browsers with six connections each, all open at once, each loading a page and its scripts.
    std::vector<Socket> office;
    for (int i = 0; i < 48; ++i) office.emplace_back(running.port, "127.0.8.1");
    int served = 0;
    for (const char* path : {"/pagina", "/js/bracket.js", "/js/entry_shared.js"})
        for (auto& s : office) served += contains(running.get(s, path), "HTTP/1.1 200");
    EXPECT_EQ(served, 3 * 48);
}

TEST(Connections, AThousandIdleConnectionsOfOneAddressNeitherStarveAnotherNorHoldMoreThanTheirCap) {
    struct Case {
        const char* name;
        int per_address, total;
    };
    for (const Case c : {Case{"the client's cap", 256, 4096}, Case{"the total", 4096, 300}}) {
        ConnectionRules rules;
        rules.per_address = c.per_address;
        rules.total = c.total;
        Running running(page_router(), rules);
        std::vector<Socket> idle;
        for (int i = 0; i < 1000; ++i) {
            idle.emplace_back(running.port, "127.0.9.1", 2s);
            ASSERT_TRUE(contains(running.get(idle.back(), "/pagina"), "pagina")) << c.name << " " << i;
        }
        Socket other(running.port, "127.0.9.2");
        EXPECT_EQ(status_line(running.get(other, "/pagina")), "HTTP/1.1 200 OK") << c.name;
        // The oldest idle ones made room; the newest are still kept alive.
        EXPECT_TRUE(idle.front().closed_by_peer()) << c.name;
        EXPECT_TRUE(contains(running.get(idle.back(), "/pagina"), "pagina")) << c.name;
    }
}

TEST(Connections, SlowHeadsOfTheClientsHoldingMostMakeRoomForABystander) {
    ConnectionRules rules;
    rules.total = 64;
    rules.slow_after = 100ms;
    Running running(page_router(), rules);
    std::vector<Socket> heads;
    for (int i = 0; i < 64; ++i) {
        heads.emplace_back(running.port, "127.0.10." + std::to_string(1 + i / 7), 1s);
        ASSERT_TRUE(heads.back().send("GET /pagina HTTP/1.1\r\n")) << i;
    }
    std::this_thread::sleep_for(200ms);
    Socket bystander(running.port, "127.0.10.99");
    EXPECT_EQ(status_line(running.get(bystander, "/pagina")), "HTTP/1.1 200 OK");
    int closed = 0;
    for (auto& h : heads) {
        h.set_timeout(10ms);
        closed += h.closed_by_peer();
    }
    EXPECT_GE(closed, 1);
    EXPECT_LE(closed, 2) << "one batch of total / 64";
}

// The case of 32 slow clients that froze a thread-per-connection server, ten times over: an idle or
// trickling connection must hold no worker. The deadlines are far beyond the test's length, so
// only the workers decide whether a probe is answered.
TEST(Connections, SlowAndIdleClientsLeaveEveryProbeAnswered) {
    ConnectionRules rules;
    rules.idle = 60s;
    rules.head = 60s;
    Running running(page_router(), rules);
    // 25 addresses with 8 slow and 8 idle connections each.
    const auto source = [](int i) { return "127.0.5." + std::to_string(1 + i / 8); };
    std::vector<Socket> slow, idle;
    for (int i = 0; i < 200; ++i) {
        slow.emplace_back(running.port, source(i));
        ASSERT_TRUE(slow.back().connected() && slow.back().send("G")) << i;
    }
    for (int i = 0; i < 200; ++i) {
        idle.emplace_back(running.port, source(i));
        ASSERT_TRUE(contains(running.get(idle.back(), "/pagina"), "pagina")) << i;
    }

    const std::string rest = "ET /pagina HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    int probes = 0, unanswered = 0;
    for (size_t step = 0; step < 5; ++step) {
        for (auto& s : slow) s.send(rest.substr(step, 1));
        for (const auto until = std::chrono::steady_clock::now() + 200ms; std::chrono::steady_clock::now() < until;
             std::this_thread::sleep_for(20ms)) {
            ++probes;
            Socket probe(running.port, "127.0.5.99", 2s);
            unanswered += !contains(running.get(probe, "/pagina"), "pagina");
        }
    }
    EXPECT_EQ(unanswered, 0) << "of " << probes << " probes";
    // The slow ones are still reading their heads, and the idle ones are still kept alive.
    for (auto& s : slow) s.send(rest.substr(5) + "\r\n");
    EXPECT_TRUE(contains(slow.front().read_response(), "pagina"));
    EXPECT_TRUE(contains(running.get(idle.front(), "/pagina"), "pagina"));
}

// A kept-alive connection waits `idle` for its next request, and a request head has `head` in all,
// however it trickles in: a deadline per byte would never close a client sending one every 50 ms.
TEST(Connections, IdleConnectionsAndHeadsThatNeverEndAreClosedAtTheirDeadlines) {
    using Clock = std::chrono::steady_clock;
    ConnectionRules rules;
    rules.idle = 500ms;
    rules.head = 1s;
    Running running(page_router(), rules);

    // Parts of a head with pauses between them are fine while the whole head is in time.
    Socket patient(running.port);
    for (const char* part : {"GET /pagina HT", "TP/1.1\r\nHost: 127", ".0.0.1\r\n\r\n"}) {
        ASSERT_TRUE(patient.send(part));
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_TRUE(contains(patient.read_response(), "pagina"));
    // A next request soon after is welcome; then the connection is closed once idle too long.
    EXPECT_TRUE(contains(running.get(patient, "/pagina"), "pagina"));
    const auto answered = Clock::now();
    EXPECT_TRUE(patient.closed_by_peer());  // the read gives up after 3 s
    EXPECT_LT(Clock::now() - answered, rules.idle + 2s);

    const auto start = Clock::now();
    Socket trickle(running.port, "127.0.7.1", 50ms);
    ASSERT_TRUE(trickle.send("GET /pagina HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Traag: "));
    bool closed = false;
    while (!closed && Clock::now() - start < rules.head + 5s) {
        trickle.send("a");
        closed = trickle.closed_by_peer();  // waits up to 50 ms
    }
    const auto took = Clock::now() - start;
    ASSERT_TRUE(closed) << "still open after " << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
    EXPECT_GE(took, rules.head);
}

// Page views that hold their worker until the test lets them go.
struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    int inside = 0;
    bool open = false;

    std::vector<std::string> order;  // who came in
    std::chrono::milliseconds work{0};  // each request's work once the gate is open

    Response hold(const std::string& who) {
        std::unique_lock lock(mutex);
        ++inside;
        order.push_back(who);
        changed.notify_all();
        changed.wait_for(lock, 10s, [&] { return open; });
        lock.unlock();
        std::this_thread::sleep_for(work);
        return Response::text("pagina");
    }
    int wait_inside(int n) {
        std::unique_lock lock(mutex);
        changed.wait_for(lock, 3s, [&] { return inside >= n; });
        return inside;
    }
    void release() {
        std::lock_guard lock(mutex);
        open = true;
        changed.notify_all();
    }
};

TEST(Connections, AnotherAddressIsServedInTurnNotBehindEveryWaitingRequestOfOneAddress) {
    Gate gate;
    // Long enough that the order in which requests are handed to workers, not the order in
    // which the threads happen to run, decides who comes in.
    gate.work = 50ms;
    const Router router({{GET, "/traag", [&](Request& r) { return gate.hold(r.remote_addr); }}});
    Running running(router);
    // Ten page views of an office: four fill the workers, six wait; then one from home.
    std::vector<Socket> office;
    for (int i = 0; i < 10; ++i) {
        office.emplace_back(running.port, "127.0.11.1", 15s);
        ASSERT_TRUE(office.back().send("GET /traag HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
    }
    ASSERT_EQ(gate.wait_inside(4), 4);
    std::this_thread::sleep_for(100ms);  // the other six are waiting by now
    Socket home(running.port, "127.0.11.2", 15s);
    ASSERT_TRUE(home.send("GET /traag HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
    std::this_thread::sleep_for(500ms);  // it waits too by now
    gate.release();
    for (auto& s : office) EXPECT_TRUE(contains(s.read_response(), "pagina"));
    EXPECT_TRUE(contains(home.read_response(), "pagina"));
    std::lock_guard lock(gate.mutex);
    const auto at = std::find(gate.order.begin(), gate.order.end(), "127.0.11.2") - gate.order.begin();
    // In turn it is the fifth or sixth to be handed on (workers may start in another order than
    // they were handed their requests); in one queue it would come last, after ten.
    EXPECT_LE(at, 7);
}

TEST(Connections, OnlyWhenEveryConnectionHasItsRequestWithAWorkerIsANewOneRefused) {
    Gate gate;
    const Router router({{GET, "/traag", [&](Request& r) { return gate.hold(r.remote_addr); }}});
    ConnectionRules rules;
    rules.total = 16;
    Running running(router, rules);
    std::vector<Socket> busy;
    for (int i = 0; i < 16; ++i) {
        busy.emplace_back(running.port, "127.0.12.1", 15s);
        ASSERT_TRUE(busy.back().send("GET /traag HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
    }
    ASSERT_EQ(gate.wait_inside(4), 4);
    std::this_thread::sleep_for(200ms);  // the other twelve wait for a worker
    const std::string refused = kp::testing::round_trip(running.port, "GET /traag HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n",
                                                        "127.0.12.2");
    EXPECT_EQ(status_line(refused), "HTTP/1.1 503 Service Unavailable");
    EXPECT_TRUE(contains(refused, "\r\nRetry-After: 1\r\n")) << refused;
    gate.release();
    for (auto& s : busy) EXPECT_TRUE(contains(s.read_response(), "pagina"));
}

// A client that first waits `stall`, then reads `pace` bytes every 50 ms through a receive buffer
// of about that size; returns all it read until the answer ended or the server closed.
std::string read_at_pace(int port, size_t pace, std::chrono::milliseconds stall) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    const int buffer = int(pace);
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
    timeval tv{5, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(uint16_t(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string got;
    const std::string req = "GET /groot HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    if (connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0 &&
        send(fd, req.data(), req.size(), MSG_NOSIGNAL) == ssize_t(req.size())) {
        std::this_thread::sleep_for(stall);
        std::vector<char> buf(pace);
        for (ssize_t n; (n = recv(fd, buf.data(), buf.size(), 0)) > 0; std::this_thread::sleep_for(50ms))
            got.append(buf.data(), size_t(n));
    }
    close(fd);
    return got;
}

TEST(Connections, AnAnswerGoesOutWholeAtAPaceAboveTheFloorAndAReaderThatStallsIsClosed) {
    static const std::string big = [] {
        std::string s(512 * 1024, 'x');
        for (size_t i = 0; i < s.size(); i += 1000) s[i] = char('a' + i / 1000 % 26);
        return s;
    }();
    const Router router({{GET, "/groot", [](Request&) { return Response::text(big); }}});
    ConnectionRules rules;
    rules.floor_bytes = 32 * 1024;  // 64 KB/s
    rules.floor_window = 500ms;
    Running running(router, rules);

    // 640 KB/s: ten times the floor.
    const std::string paced = read_at_pace(running.port, 32 * 1024, 0ms);
    ASSERT_GT(paced.size(), big.size());
    EXPECT_EQ(paced.substr(paced.size() - big.size()), big);

    // Reads nothing for three windows: it gets what the kernel had taken before the close, no more.
    const std::string stalled = read_at_pace(running.port, 32 * 1024, 1500ms);
    EXPECT_TRUE(contains(stalled, "HTTP/1.1 200 OK"));
    EXPECT_LT(stalled.size(), big.size() / 2);
}

}  // namespace
