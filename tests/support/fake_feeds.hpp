// The loopback fake of both result services (tests/fakes/feeds.py) as a child process of a test:
// a scenario in, the requests it received out.
#pragma once
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/certificate.hpp"
#include "support/peer_process.hpp"
#include "support/temp_db.hpp"
#include "sync/feeds.hpp"

extern char** environ;

namespace kp::testing {

class FakeFeeds {
public:
    // With `tls`, the fake speaks HTTPS with a freshly made self-signed certificate.
    explicit FakeFeeds(const nlohmann::json& scenario = nlohmann::json::object(), bool tls = false) {
        set_scenario(scenario);
        std::ofstream{log_path()};
        std::vector<std::string> args{"/usr/bin/python3", std::string(KOPBALPOT_SOURCE_DIR) + "/tests/fakes/feeds.py",
                                      "--scenario", scenario_path(), "--log", log_path()};
        if (tls) {
            const Certificate c = self_signed_certificate(dir_.str(), "127.0.0.1");
            args.insert(args.end(), {"--tls", c.cert, c.key});
        }
        start(args);
    }
    ~FakeFeeds() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    FakeFeeds(const FakeFeeds&) = delete;
    FakeFeeds& operator=(const FakeFeeds&) = delete;

    std::string url() const { return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_); }
    int port() const { return port_; }
    sync::FeedConfig feeds() const { return sync::feeds_from(url(), url()); }

    void set_scenario(const nlohmann::json& scenario) {
        std::ofstream out(scenario_path() + ".tmp");
        out << scenario.dump();
        out.close();
        std::rename((scenario_path() + ".tmp").c_str(), scenario_path().c_str());
    }

    // Every request so far: {"service", "host", "path", "query", "key"}.
    std::vector<nlohmann::json> requests() const {
        std::vector<nlohmann::json> out;
        std::ifstream in(log_path());
        for (std::string line; std::getline(in, line);)
            if (!line.empty()) out.push_back(nlohmann::json::parse(line));
        return out;
    }
    // The keys (ESPN `dates`, API-Football `date` or "status") asked of one service, in order.
    std::vector<std::string> asked(const std::string& service) const {
        std::vector<std::string> out;
        for (const auto& r : requests()) {
            if (r["service"] != service) continue;
            const auto& q = r["query"];
            out.push_back(r["path"] == "/status" ? "status" : q.contains("dates") ? q["dates"].get<std::string>()
                                                                                  : q.value("date", ""));
        }
        return out;
    }

private:
    std::string scenario_path() const { return dir_.str() + "/scenario.json"; }
    std::string log_path() const { return dir_.str() + "/requests.log"; }

    void start(const std::vector<std::string>& args) {
        tls_ = std::find(args.begin(), args.end(), "--tls") != args.end();
        port_ = start_peer(args, "the fake services", pid_);
    }

    TempDir dir_;
    pid_t pid_ = -1;
    int port_ = 0;
    bool tls_ = false;
};

}  // namespace kp::testing
