// The real binary: start-up with its own directories, port resolution, banner and /ping.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/process.hpp"

namespace {

using namespace std::chrono_literals;
using kp::testing::free_port;
using kp::testing::http_get;
using kp::testing::Process;

TEST(Process, AnswersPingOnThePortFromTheEnvironmentAndNeverPrintsThePassword) {
    kp::testing::TempDir dir;
    std::filesystem::create_directories(dir.path() / "Kopbalpot");
    // The file gets a port from a separate free_port() call, so an answer on the PORT value shows
    // that the environment goes before port.cfg.
    std::ofstream(dir.path() / "Kopbalpot" / "port.cfg") << free_port() << "\n";
    const int port = free_port();
    // The password is a fixed literal, so the last search through the banner can look for exactly
    // this text.
    Process p(dir, {"PORT=" + std::to_string(port), "ADMIN_PASS=zeer-geheim-42"});
    const std::string r = p.ping(port);
    EXPECT_NE(r.find("200 OK"), std::string::npos) << r;
    EXPECT_NE(r.find("Content-Type: text/plain; charset=utf-8"), std::string::npos) << r;
    // The body ends the response, so the last four characters must be "pong" with nothing after
    // it, not even a newline.
    EXPECT_EQ(r.substr(r.size() - 4), "pong");
    const std::string banner = p.output();
    EXPECT_NE(banner.find("  Kopbalpot  →  http://localhost:" + std::to_string(port) + "/\n"), std::string::npos) << banner;
    EXPECT_NE(banner.find("  Admin          →  http://localhost:" + std::to_string(port) + "/admin\n"), std::string::npos);
    EXPECT_NE(banner.find("(productie)"), std::string::npos);
    EXPECT_EQ(banner.find("zeer-geheim-42"), std::string::npos);
    // With no KOPBALPOT_DATA_DIR the database lands directly in the temporary folder, while
    // port.cfg sits one level deeper in Kopbalpot.
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "kopbalpot.db"));
}

// A data folder that does not exist yet is made, private, instead of failing the start.
TEST(Process, MakesAMissingDataFolder) {
    kp::testing::TempDir dir;
    const int port = free_port();
    // Neither "nieuw" nor "map" exists, so the program has to make two levels and not just the
    // last one.
    const auto data = dir.path() / "nieuw" / "map";
    Process p(dir, {"PORT=" + std::to_string(port), "KOPBALPOT_DATA_DIR=" + data.string()});
    ASSERT_NE(p.ping(port).find("pong"), std::string::npos) << p.output();
    EXPECT_TRUE(std::filesystem::exists(data / "kopbalpot.db"));
    // The mask leaves only the nine read, write and execute bits. Equality with owner_all (0700)
    // then fails as soon as group or others get a single right.
    EXPECT_EQ(std::filesystem::status(data).permissions() & std::filesystem::perms::all, std::filesystem::perms::owner_all);
}

// Idle keep-alive connections, as browsers keep open, must not hold the request workers.
TEST(Process, IdleKeepAliveConnectionsDoNotBlockANewRequest) {
    kp::testing::TempDir dir;
    const int port = free_port();
    Process p(dir, {"PORT=" + std::to_string(port)});
    ASSERT_NE(p.ping(port).find("pong"), std::string::npos);
    std::vector<kp::testing::Socket> idle;
    // Each of the eight connections first gets a full answer, so all of them have been served and
    // are merely open when the last request comes.
    for (int i = 0; i < 8; ++i) {
        // A worker held by an idle connection would leave this unanswered within the read timeout.
        kp::testing::Socket s(port, "127.0.0.1", 2s);
        ASSERT_TRUE(s.connected());
        ASSERT_TRUE(s.send("GET /ping HTTP/1.1\r\nHost: localhost\r\n\r\n"));
        ASSERT_NE(s.read_response().find("pong"), std::string::npos);  // the connection stays open and idle
        // Moving the socket into the vector keeps it open until the test ends. Left in the loop
        // variable it would close after each round and nothing would be idle.
        idle.push_back(std::move(s));
    }
    EXPECT_NE(http_get(port, "/ping").find("pong"), std::string::npos);
}

TEST(Process, UsesThePortFileAndKeepsAGeneratedStartPasswordOutOfTheBanner) {
    kp::testing::TempDir dir;
    const int port = free_port();
    std::filesystem::create_directories(dir.path() / "Kopbalpot");
    std::ofstream(dir.path() / "Kopbalpot" / "port.cfg") << port << "\n";
    // No PORT is passed, so the port can only come from the file written above.
    Process p(dir, {});
    EXPECT_NE(p.ping(port).find("pong"), std::string::npos);
    std::ifstream in(dir.path() / "Kopbalpot" / "admin_start_password");
    std::string generated;
    std::getline(in, generated);
    // This must stop the test: an empty string is found at position 0 of any text, so the banner
    // check below would fail for the wrong reason.
    ASSERT_FALSE(generated.empty());
    const std::string banner = p.output();
    EXPECT_EQ(banner.find(generated), std::string::npos);
    EXPECT_NE(banner.find((dir.path() / "Kopbalpot" / "admin_start_password").string()), std::string::npos);
}

TEST(Process, RefusesAPortThatIsNoNumberAndSaysWhere) {
    kp::testing::TempDir dir;
    Process p(dir, {"PORT=vijfduizend"});
    // The process has to end by itself with code 2, so there is no ping first.
    EXPECT_EQ(p.wait_exit(), 2);
    EXPECT_NE(p.output().find("Ongeldige poort in PORT: \"vijfduizend\""), std::string::npos) << p.output();
}

TEST(Process, RefusesAResultServiceAddressThatIsNotSchemeAndHost) {
    kp::testing::TempDir dir;
    // The value breaks the form twice: it has no http(s):// in front and a path behind the host.
    Process p(dir, {"PORT=65000", "KOPBALPOT_ESPN_URL=site.api.espn.com/apis"});  // refused before it listens
    EXPECT_EQ(p.wait_exit(), 2);
    EXPECT_NE(p.output().find("KOPBALPOT_ESPN_URL moet de vorm http(s)://host[:poort] hebben"), std::string::npos)
        << p.output();
}

}  // namespace
