// The HTTP server of the real binary over real sockets: the per-address cap, limits on heads and
// bodies, HTTPS, private files, and static file caching. Slow and idle clients and the deadlines
// are tested in process, with deadlines set short (connections_test.cpp).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "storage/participants.hpp"
#include "support/certificate.hpp"
#include "support/decode.hpp"
#include "support/process.hpp"
#include "support/raw_http.hpp"
#include "web/session.hpp"

namespace {

using kp::testing::header_of;
using kp::testing::brotli_decoded;
using kp::testing::gzip_decoded;

using namespace std::chrono_literals;
using kp::testing::body_of;
using kp::testing::round_trip;
using kp::testing::free_port;
using kp::testing::http_get;
using kp::testing::Process;
using kp::testing::run_command;
using kp::testing::Socket;
using kp::testing::TempDir;
using Clock = std::chrono::steady_clock;

using kp::testing::contains;

int header_count(const std::string& response, const std::string& name) {
    int n = 0;
    for (auto at = response.find("\r\n" + name + ": "); at < response.find("\r\n\r\n");
         at = response.find("\r\n" + name + ": ", at + 1))
        ++n;
    return n;
}

using kp::testing::status_line;

std::string file_bytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A server on a free port with its own data directory.
struct Server {
    explicit Server(std::vector<std::string> env = {}) : port(free_port()) {
        env.push_back("PORT=" + std::to_string(port));
        process = std::make_unique<Process>(dir, env);
    }
    bool up() { return contains(process->ping(port), "pong"); }
    // /ping from a client of its own, answered at all within two seconds.
    bool answers(const std::string& source = "127.0.0.1") const {
        Socket s(port, source, 2s);
        return s.connected() && s.send("GET /ping HTTP/1.0\r\nHost: localhost\r\n\r\n") && contains(s.read_all(), "pong");
    }
    std::string request_errors() const { return file_bytes(dir.path() / "Kopbalpot" / "request_errors.log"); }

    TempDir dir;
    int port;
    std::unique_ptr<Process> process;
};

// An office or household behind one address: 256 connections at once, and one more closes the
// address's own oldest idle one instead of being refused.
TEST(ServerProcess, OneAddressKeeps256ConnectionsAndMoreCloseItsOwnOldestIdleOnes) {
    Server server;
    ASSERT_TRUE(server.up());
    std::vector<Socket> held;
    for (int i = 0; i < 257; ++i) {
        held.emplace_back(server.port, "127.0.6.1");
        ASSERT_TRUE(held.back().send("GET /ping HTTP/1.1\r\nHost: localhost\r\n\r\n"));
        ASSERT_TRUE(contains(held.back().read_response(), "pong")) << i;  // counted and kept open
        // The answer can arrive before the server counts the connection idle: on a busy machine
        // the second one was once counted idle first, and so was the oldest.
        if (i == 0) std::this_thread::sleep_for(100ms);
    }
    EXPECT_TRUE(held.front().closed_by_peer());
    EXPECT_TRUE(held[1].send("GET /ping HTTP/1.1\r\nHost: localhost\r\n\r\n"));
    EXPECT_TRUE(contains(held[1].read_response(), "pong"));
    EXPECT_TRUE(server.answers("127.0.6.2"));
}

TEST(ServerProcess, OversizedHeadsAndBodiesAreRefusedWithTheFailurePageAndTheServerGoesOn) {
    Server server;
    ASSERT_TRUE(server.up());
    std::string headers_100, headers_101;
    for (int i = 0; i < 99; ++i) headers_100 += "X-Kop-" + std::to_string(i) + ": 1\r\n";
    headers_101 = headers_100 + "X-Kop-99: 1\r\n";
    std::string small_chunks;
    for (int i = 0; i < 70; ++i) small_chunks += "3e8\r\n" + std::string(1000, 'x') + "\r\n";
    const std::string form_head = "POST /inloggen HTTP/1.1\r\nHost: localhost\r\nContent-Type: application/x-www-form-urlencoded\r\n";
    const std::string json_head = "POST /voorspellingen/wedstrijden HTTP/1.1\r\nHost: localhost\r\nContent-Type: application/json\r\n";
    const struct {
        const char* name;
        std::string request;
        const char* status;  // the answer's status line; null: anything but 413
        const char* logged;  // what request_errors.log then holds
    } cases[] = {
        {"head over 16 KiB", "GET /ping HTTP/1.1\r\nHost: localhost\r\nX-Vulling: " + std::string(17 * 1024, 'a') + "\r\n\r\n",
         "HTTP/1.1 431 Request Header Fields Too Large", "groter dan 16 KiB"},
        {"101 header lines", "GET /ping HTTP/1.1\r\nHost: localhost\r\n" + headers_101 + "\r\n",
         "HTTP/1.1 431 Request Header Fields Too Large", "meer dan 100 kopregels"},
        {"100 header lines pass", "GET /ping HTTP/1.0\r\nHost: localhost\r\n" + headers_100 + "\r\n", "HTTP/1.0 200 OK", nullptr},
        {"form length over 64 KiB", form_head + "Content-Length: 65537\r\n\r\n", "HTTP/1.1 413 Payload Too Large",
         "65537 bytes voor POST /inloggen"},
        {"chunked form over 64 KiB", form_head + "Transfer-Encoding: chunked\r\n\r\n10001\r\n", "HTTP/1.1 413 Payload Too Large",
         "body te groot voor POST /inloggen"},
        {"chunked form over 64 KiB in small chunks", form_head + "Transfer-Encoding: chunked\r\n\r\n" + small_chunks,
         "HTTP/1.1 413 Payload Too Large", "body te groot voor POST /inloggen"},
        {"JSON length over 1 MiB", json_head + "Content-Length: 1048577\r\n\r\n", "HTTP/1.1 413 Payload Too Large",
         "1048577 bytes voor POST /voorspellingen/wedstrijden"},
        {"JSON save may exceed the form limit",
         json_head + "Connection: close\r\nContent-Length: 100000\r\n\r\n{}" + std::string(100000 - 2, ' '), nullptr, nullptr},
    };
    for (const auto& c : cases) {
        const std::string r = round_trip(server.port, c.request);
        if (c.status) {
            EXPECT_EQ(status_line(r), c.status) << c.name;
        } else {
            EXPECT_TRUE(contains(r, "HTTP/1.1 ") && !contains(status_line(r), "413")) << c.name << ": " << r.substr(0, 200);
        }
        if (c.logged) {
            EXPECT_TRUE(contains(body_of(r), "<h1>Fout</h1>")) << c.name;
            EXPECT_TRUE(contains(server.request_errors(), c.logged)) << c.name;
        }
        EXPECT_TRUE(server.answers()) << "after " << c.name;
    }
}

// A body for a guarded route is read only when the cookie claims what the guard demands. A
// stranger's 30 MB upload to the restore page is answered from its head with the guard's own
// answer, before any byte of the body; a client that sends the body anyway still gets that answer.
TEST(ServerProcess, GuardedRoutesTakeNoBodyFromASessionTheirGuardWouldRefuse) {
    const std::string key = "proef-sleutel";
    Server server({"SECRET_KEY=" + key});
    ASSERT_TRUE(server.up());
    kp::web::Session participant, admin;
    kp::storage::Participant p;
    p.id = 1;
    p.name = "Piet";
    kp::web::begin_participant_session(participant, p);
    kp::web::begin_admin_session(admin, 0);
    const auto cookie = [&](const kp::web::Session& s, const std::string& signing_key) {
        return "Cookie: kopbalpot_session=" + kp::web::encode_session(s, signing_key) + "\r\n";
    };
    const std::string upload = "POST /admin/import/json HTTP/1.1\r\nHost: localhost\r\n"
                               "Content-Type: multipart/form-data; boundary=b\r\nContent-Length: 30000000\r\n";
    const std::string json = "POST /admin/groepen HTTP/1.1\r\nHost: localhost\r\nContent-Type: application/json\r\n"
                             "Content-Length: 500000\r\n";
    const struct {
        const char* name;
        std::string head;
        const char* status;
    } refused[] = {
        {"no cookie", upload, "HTTP/1.1 302 Found"},
        {"signed with another key", upload + cookie(admin, "andere-sleutel"), "HTTP/1.1 302 Found"},
        {"a participant", upload + cookie(participant, key), "HTTP/1.1 302 Found"},
        {"JSON save of the administrator", json, "HTTP/1.1 401 Unauthorized"},
    };
    for (const auto& c : refused) {
        // Asked first: the answer comes without "100 Continue", so no byte of the body is sent.
        kp::testing::Socket asking(server.port);
        ASSERT_TRUE(asking.send(c.head + "Expect: 100-continue\r\n\r\n")) << c.name;
        const std::string answer = asking.read_response();
        EXPECT_EQ(status_line(answer), c.status) << c.name;
        if (std::string(c.status).find("302") != std::string::npos) {
            EXPECT_EQ(header_of(answer, "Location"), "/admin/login") << c.name;
        }
        EXPECT_TRUE(asking.closed_by_peer()) << c.name;

        // Sent anyway: the answer arrives whole, not as a reset connection.
        kp::testing::Socket pushing(server.port);
        ASSERT_TRUE(pushing.send(c.head + "\r\n" + std::string(1 << 20, 'x'))) << c.name;
        EXPECT_EQ(status_line(pushing.read_all()), c.status) << c.name;
    }
    // The administrator's own upload is welcome.
    kp::testing::Socket welcome(server.port);
    ASSERT_TRUE(welcome.send(upload + cookie(admin, key) + "Expect: 100-continue\r\n\r\n"));
    EXPECT_EQ(status_line(welcome.read_response()), "HTTP/1.1 100 Continue");
    EXPECT_TRUE(server.answers());
}

TEST(ServerProcess, HttpsServesPagesMarksTheCookieSecureAndRefusesPlainHttp) {
    TempDir keys;
    const auto [cert, key] = kp::testing::self_signed_certificate(keys.str(), "localhost");
    Server server({"KOPBALPOT_TLS_CERT=" + cert, "KOPBALPOT_TLS_KEY=" + key, "ADMIN_PASS=tls-admin-pass"});
    const std::string base = "https://127.0.0.1:" + std::to_string(server.port);
    std::string pong;
    for (auto until = Clock::now() + 10s; pong != "pong" && Clock::now() < until; std::this_thread::sleep_for(50ms))
        pong = run_command("curl -sk --max-time 2 " + base + "/ping");
    ASSERT_EQ(pong, "pong");

    const std::string plain = http_get(server.port, "/ping");
    EXPECT_FALSE(contains(plain, "HTTP/1.")) << plain;
    EXPECT_FALSE(contains(plain, "pong"));

    const std::string head = run_command("curl -sk --max-time 5 -o /dev/null -D - --data pass=tls-admin-pass " + base + "/admin/login");
    const std::string cookie = header_of(head, "Set-Cookie");
    EXPECT_TRUE(contains(cookie, "kopbalpot_session=") && contains(cookie, "; Secure")) << head;
    EXPECT_TRUE(contains(server.process->output(), "https://localhost:" + std::to_string(server.port) + "/"))
        << server.process->output();
}

TEST(ServerProcess, CreatesTheMachineDirectoryAndTheDatabaseFilePrivate) {
    Server server;  // no SECRET_KEY: the program keeps a generated one in the machine directory
    ASSERT_TRUE(server.up());
    const auto mode = [](const std::filesystem::path& p) {
        struct stat st{};
        return stat(p.c_str(), &st) == 0 ? int(st.st_mode & 0777) : -1;
    };
    EXPECT_EQ(mode(server.dir.path() / "Kopbalpot"), 0700);
    EXPECT_EQ(mode(server.dir.path() / "kopbalpot.db"), 0600);
}

TEST(ServerProcess, StaticFilesDecodeToTheirBytesAndRevalidateWithTheirETag) {
    Server server;
    ASSERT_TRUE(server.up());
    const std::string file = file_bytes(std::filesystem::path(KOPBALPOT_SOURCE_DIR) / "static/vendor/bootstrap.min.css");
    ASSERT_GT(file.size(), 100000u);
    // The first request compresses the file at the highest levels: slow under the sanitizers.
    const auto get = [&](const std::string& extra) {
        return round_trip(server.port, "GET /static/vendor/bootstrap.min.css HTTP/1.0\r\nHost: localhost\r\n" + extra + "\r\n",
                          "127.0.0.1", 30s);
    };

    const std::string plain = get("");
    EXPECT_EQ(body_of(plain), file);
    EXPECT_EQ(header_of(plain, "Cache-Control"), "public, max-age=31536000, immutable");
    EXPECT_EQ(header_of(plain, "Vary"), "Accept-Encoding");
    EXPECT_EQ(header_count(plain, "Vary"), 1);
    const std::string br = get("Accept-Encoding: gzip, deflate, br\r\n");
    EXPECT_EQ(header_of(br, "Content-Encoding"), "br");
    EXPECT_LT(body_of(br).size(), file.size() / 4);
    EXPECT_TRUE(brotli_decoded(body_of(br)) == file);
    const std::string gz = get("Accept-Encoding: gzip\r\n");
    EXPECT_EQ(header_of(gz, "Content-Encoding"), "gzip");
    EXPECT_TRUE(gzip_decoded(body_of(gz)) == file);

    const std::string etag = header_of(br, "ETag");
    ASSERT_FALSE(etag.empty());
    EXPECT_NE(header_of(plain, "ETag"), etag) << "each coding has a tag of its own";
    const std::string again = get("If-None-Match: " + etag + "\r\nAccept-Encoding: gzip, deflate, br\r\n");
    EXPECT_EQ(status_line(again), "HTTP/1.0 304 Not Modified");
    EXPECT_EQ(body_of(again), "");
    EXPECT_EQ(header_of(again, "ETag"), etag);
    EXPECT_EQ(status_line(get("If-None-Match: \"anders\"\r\n")), "HTTP/1.0 200 OK");
}

}  // namespace
