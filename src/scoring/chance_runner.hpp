// The chance simulation of a server's kept pool state, run in the background so that no page
// waits for it: pages show the chances the last run finished while the next one goes. One run at
// a time on threads of its own, at a lower priority than the pages; changes that come in while a
// run goes make one more run when it ends, for the newest state, not one each.
#pragma once
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "scoring/chances.hpp"
#include "storage/schema.hpp"
#include "util/workers.hpp"

namespace kp::scoring {

struct PoolState;

// The threads of a runner on a machine with `cores` cores: half of them, at least one, so that
// with more than one core a run never takes them all.
unsigned chance_threads(unsigned cores);

class ChanceRunner {
public:
    struct Options {
        unsigned threads = chance_threads(std::thread::hardware_concurrency());
        // A run begins this long after the change that calls for it: a burst of changes (a
        // results form, a synchronisation) makes one run.
        std::chrono::milliseconds settle{100};
        ChanceOptions simulation;  // its workers are the runner's own
    };
    ChanceRunner();
    explicit ChanceRunner(Options options);
    ~ChanceRunner();
    ChanceRunner(const ChanceRunner&) = delete;
    ChanceRunner& operator=(const ChanceRunner&) = delete;

    // A new state was kept: a run follows unless its version is the one the runner saw last or
    // no result is in yet.
    void follow(const PoolState& state);
    // The chances of the last finished run on the database file `db_path`; null before the first.
    std::shared_ptr<const Chances> latest(const std::string& db_path) const;

    // For tests: runs that simulated (a run whose inputs had not changed reuses the figures).
    long long simulations() const;
    // For tests: no run begins while held; release lets the waiting one go.
    void hold();
    void release();
    // For tests: whether, within `timeout`, no run is waiting or going.
    bool wait_idle(std::chrono::milliseconds timeout) const;

private:
    void loop();
    void run(const std::string& db_path);

    Options options_;
    util::Workers workers_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::thread thread_;
    std::optional<std::string> wanted_;  // the database file a run is waiting for
    std::optional<std::pair<std::string, storage::PoolVersion>> seen_;
    bool running_ = false, held_ = false, stopping_ = false;
    std::shared_ptr<const Chances> latest_;
    std::string latest_path_;
    uint64_t latest_fingerprint_ = 0;
    long long simulations_ = 0;
};

}  // namespace kp::scoring
