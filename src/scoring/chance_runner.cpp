/*
 * Keeps one background thread that turns pool changes into simulated chances. follow() notes the
 * database file and wakes loop(), which waits out the settle time, takes the request and calls
 * run(); run() reads the inputs, simulates or reuses, and publishes the result for latest(). The
 * state they share is guarded by mutex_, while reading and simulating happen with it released.
 */
#include "scoring/chance_runner.hpp"

#include <algorithm>
#include <exception>

#include "scoring/pool.hpp"
#include "storage/db.hpp"
#include "storage/transaction.hpp"
#include "util/clock.hpp"
#include "util/log.hpp"
#include "util/system.hpp"

namespace kp::scoring {

// 8 cores give 4 threads; 1 core, or the 0 that hardware_concurrency() may report, gives 1.
unsigned chance_threads(unsigned cores) { return std::max(1u, cores / 2); }

ChanceRunner::ChanceRunner() : ChanceRunner(Options{}) {}

ChanceRunner::ChanceRunner(Options options)
    : options_(options), workers_(std::max(1u, options.threads), util::Workers::BACKGROUND) {}

// loop() looks at stopping_ between runs, so a run already going is finished before join returns.
ChanceRunner::~ChanceRunner() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void ChanceRunner::follow(const PoolState& state) {
    if (!state.version) return;
    std::lock_guard lock(mutex_);
    if (seen_ && seen_->first == state.db_path && seen_->second == *state.version) return;
    // Noted before the check below, so a state without results is not looked at again until its
    // version or file changes.
    seen_.emplace(state.db_path, *state.version);
    if (!chances_started(state.inputs)) return;  // before the first result nothing is simulated
    // A single slot, not a queue: a later change overwrites it.
    wanted_ = state.db_path;
    if (!thread_.joinable()) thread_ = std::thread([this] { loop(); });
    changed_.notify_all();
}

std::shared_ptr<const Chances> ChanceRunner::latest(const std::string& db_path) const {
    std::lock_guard lock(mutex_);
    return latest_path_ == db_path ? latest_ : nullptr;
}

long long ChanceRunner::simulations() const {
    std::lock_guard lock(mutex_);
    return simulations_;
}

void ChanceRunner::hold() {
    std::lock_guard lock(mutex_);
    held_ = true;
}

void ChanceRunner::release() {
    {
        std::lock_guard lock(mutex_);
        held_ = false;
    }
    changed_.notify_all();
}

// While held, a waiting run keeps wanted_ set, so this times out and returns false.
bool ChanceRunner::wait_idle(std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return !running_ && !wanted_; });
}

void ChanceRunner::loop() {
    sys::lower_thread_priority();
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [&] { return stopping_ || (wanted_ && !held_); });
        if (stopping_) return;
        // What changes within the settle time joins this run.
        changed_.wait_for(lock, options_.settle, [&] { return stopping_; });
        if (stopping_) return;
        // The wait above gives up the mutex, so hold() may have come in meanwhile; the request
        // then stays in wanted_.
        if (held_ || !wanted_) continue;
        const std::string path = std::move(*wanted_);
        // Moving the string out leaves the optional engaged, hence the reset; with running_ set
        // under the same lock, wait_idle sees no gap between waiting and going.
        wanted_.reset();
        running_ = true;
        lock.unlock();
        run(path);
        lock.lock();
        running_ = false;
        changed_.notify_all();
    }
}

void ChanceRunner::run(const std::string& db_path) {
    try {
        auto db = storage::get_db();
        if (db.file() != db_path) return;  // the server has moved on to another database file
        std::optional<storage::PoolVersion> version;
        ChanceInputs in;
        {
            // One snapshot for both reads, so the published version belongs to exactly these
            // inputs.
            storage::ReadSnapshot snapshot(db);
            version = storage::read_pool_version(db);
            in = read_chance_inputs(db);
        }
        const uint64_t fingerprint = inputs_fingerprint(in);
        std::shared_ptr<Chances> fresh;
        bool simulated = false;
        {
            // A change that left everything the simulation reads as it was keeps the figures.
            std::lock_guard lock(mutex_);
            // Copied because the published object is const and callers of latest() may still hold
            // it; the copy gets the new version.
            if (latest_ && latest_path_ == db_path && latest_fingerprint_ == fingerprint) fresh = std::make_shared<Chances>(*latest_);
        }
        if (!fresh) {
            ChanceOptions options = options_.simulation;
            options.workers = &workers_;
            fresh = std::make_shared<Chances>(simulate_chances(in, options, results_seed(in.actual, in.best3)));
            fresh->finished = clock::now();
            simulated = true;
        }
        fresh->version = version;
        in = ChanceInputs{};
        {
            std::lock_guard lock(mutex_);
            simulations_ += simulated;
            latest_ = std::move(fresh);
            latest_path_ = db_path;
            latest_fingerprint_ = fingerprint;
        }
    } catch (const std::exception& e) {
        // The last figures stay; the next change tries again.
        log::error("chances", std::string("the chance run failed: ") + e.what());
    }
    sys::return_free_memory();
}

}  // namespace kp::scoring
