// The real binary: start-up with its own directories, port resolution, banner and /ping.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "support/temp_db.hpp"

extern char** environ;

namespace {

using namespace std::chrono_literals;

int free_port() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    close(fd);
    return ntohs(a.sin_port);
}

// A plain HTTP/1.0 GET on loopback; empty when nothing answers.
std::string http_get(int port, const std::string& path) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    timeval tv{3, 0};  // longer than any healthy answer, shorter than the keep-alive timeout
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    std::string out;
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
        const std::string req = "GET " + path + " HTTP/1.0\r\nHost: localhost\r\n\r\n";
        if (write(fd, req.data(), req.size()) == ssize_t(req.size())) {
            char buf[4096];
            for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) out.append(buf, size_t(n));
        }
    }
    close(fd);
    return out;
}

struct Process {
    pid_t pid = -1;
    std::string out_file;

    Process(const kp::testing::TempDir& dir, std::vector<std::string> env_extra) {
        out_file = dir.str() + "/out.txt";
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            const std::string v = *e;
            if (v.rfind("PORT=", 0) && v.rfind("ADMIN_PASS=", 0) && v.rfind("KOPBALPOT_NOW=", 0)) env.push_back(v);
        }
        env.push_back("PROGRAMDATA=" + dir.str());
        env.push_back("KOPBALPOT_DATA_DIR=" + dir.str());
        env.push_back("HOST=127.0.0.1");
        for (auto& e : env_extra) env.push_back(e);
        std::vector<char*> envp;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 1, out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&fa, 1, 2);
        std::string bin = KOPBALPOT_BINARY, flag = "--no-ui";
        char* argv[] = {bin.data(), flag.data(), nullptr};
        posix_spawn(&pid, bin.c_str(), &fa, nullptr, argv, envp.data());
        posix_spawn_file_actions_destroy(&fa);
    }
    ~Process() {
        if (pid > 0 && !exited) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
    // Waits for the process to end by itself; its exit status, or -1 when it keeps running.
    int wait_exit(std::chrono::milliseconds limit = 5s) {
        for (auto until = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < until;) {
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid) {
                exited = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(20ms);
        }
        return -1;
    }
    std::string ping(int port) {
        for (int i = 0; i < 200; ++i) {
            const std::string r = http_get(port, "/ping");
            if (!r.empty()) return r;
            std::this_thread::sleep_for(25ms);
        }
        return "";
    }
    std::string output() const {
        std::ifstream in(out_file);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    bool exited = false;
};

TEST(Process, AnswersPingOnThePortFromTheEnvironmentAndNeverPrintsThePassword) {
    kp::testing::TempDir dir;
    std::filesystem::create_directories(dir.path() / "Kopbalpot");
    std::ofstream(dir.path() / "Kopbalpot" / "port.cfg") << free_port() << "\n";
    const int port = free_port();
    Process p(dir, {"PORT=" + std::to_string(port), "ADMIN_PASS=zeer-geheim-42"});
    const std::string r = p.ping(port);
    EXPECT_NE(r.find("200 OK"), std::string::npos) << r;
    EXPECT_NE(r.find("Content-Type: text/plain; charset=utf-8"), std::string::npos) << r;
    EXPECT_EQ(r.substr(r.size() - 4), "pong");
    const std::string banner = p.output();
    EXPECT_NE(banner.find("  Kopbalpot  →  http://localhost:" + std::to_string(port) + "/\n"), std::string::npos) << banner;
    EXPECT_NE(banner.find("  Admin          →  http://localhost:" + std::to_string(port) + "/admin\n"), std::string::npos);
    EXPECT_NE(banner.find("(productie)"), std::string::npos);
    EXPECT_EQ(banner.find("zeer-geheim-42"), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "kopbalpot.db"));
}

// Idle keep-alive connections, as browsers keep open, must not hold the request workers.
TEST(Process, IdleKeepAliveConnectionsDoNotBlockANewRequest) {
    kp::testing::TempDir dir;
    const int port = free_port();
    Process p(dir, {"PORT=" + std::to_string(port)});
    ASSERT_NE(p.ping(port).find("pong"), std::string::npos);
    std::vector<int> idle;
    for (int i = 0; i < 8; ++i) {
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        timeval tv{2, 0};  // a worker held by an idle connection would leave this unanswered
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(uint16_t(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        const std::string req = "GET /ping HTTP/1.1\r\nHost: localhost\r\n\r\n";
        ASSERT_EQ(write(fd, req.data(), req.size()), ssize_t(req.size()));
        char buf[512];
        ASSERT_GT(read(fd, buf, sizeof buf), 0);  // answered; the connection stays open and idle
        idle.push_back(fd);
    }
    EXPECT_NE(http_get(port, "/ping").find("pong"), std::string::npos);
    for (int fd : idle) close(fd);
}

TEST(Process, UsesThePortFileAndKeepsAGeneratedStartPasswordOutOfTheBanner) {
    kp::testing::TempDir dir;
    const int port = free_port();
    std::filesystem::create_directories(dir.path() / "Kopbalpot");
    std::ofstream(dir.path() / "Kopbalpot" / "port.cfg") << port << "\n";
    Process p(dir, {});
    EXPECT_NE(p.ping(port).find("pong"), std::string::npos);
    std::ifstream in(dir.path() / "Kopbalpot" / "admin_start_password");
    std::string generated;
    std::getline(in, generated);
    ASSERT_FALSE(generated.empty());
    const std::string banner = p.output();
    EXPECT_EQ(banner.find(generated), std::string::npos);
    EXPECT_NE(banner.find((dir.path() / "Kopbalpot" / "admin_start_password").string()), std::string::npos);
}

TEST(Process, RefusesAPortThatIsNoNumberAndSaysWhere) {
    kp::testing::TempDir dir;
    Process p(dir, {"PORT=vijfduizend"});
    EXPECT_EQ(p.wait_exit(), 2);
    EXPECT_NE(p.output().find("Ongeldige poort in PORT: \"vijfduizend\""), std::string::npos) << p.output();
}

TEST(Process, RefusesAResultServiceAddressThatIsNotSchemeAndHost) {
    kp::testing::TempDir dir;
    Process p(dir, {"PORT=65000", "KOPBALPOT_ESPN_URL=site.api.espn.com/apis"});  // refused before it listens
    EXPECT_EQ(p.wait_exit(), 2);
    EXPECT_NE(p.output().find("KOPBALPOT_ESPN_URL moet de vorm http(s)://host[:poort] hebben"), std::string::npos)
        << p.output();
}

}  // namespace
