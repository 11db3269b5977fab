#include "scoring/pool.hpp"

#include "storage/db.hpp"
#include "util/workers.hpp"

namespace kp::scoring {

const LeaderboardEntry* PoolState::entry(long long pid) const {
    const auto it = by_id.find(pid);
    return it == by_id.end() ? nullptr : &board[it->second];
}

template <class T, class Compute>
std::shared_ptr<const T> PoolState::computed_once(std::mutex& mutex, std::shared_ptr<const T>& slot, Compute compute) const {
    std::lock_guard lock(mutex);
    if (slot) return slot;
    auto db = storage::get_db();
    SQLite::Transaction tx(db);
    const auto now = storage::read_pool_version(db);
    auto fresh = std::make_shared<const T>(compute(db));
    tx.commit();
    if (version && now == version && db.getFilename() == db_path) slot = fresh;
    return fresh;
}

std::shared_ptr<const RankHistory> PoolState::history() const {
    return computed_once(history_mutex_, history_,
                         [](SQLite::Database& db) { return compute_rank_history(db, read_shared_inputs(db)); });
}

std::shared_ptr<const Chances> PoolState::chances() const {
    return computed_once(chances_mutex_, chances_, [this](SQLite::Database& db) {
        const ChanceInputs in = read_chance_inputs(db);
        ChanceOptions options;
        options.workers = workers.get();
        return simulate_chances(in, options, results_seed(in.actual, in.best3));
    });
}

std::shared_ptr<const PoolState> compute_pool_state(SQLite::Database& db, std::shared_ptr<util::Workers> workers) {
    // One snapshot: the version read first names exactly the data read after it.
    SQLite::Transaction tx(db);
    auto state = std::make_shared<PoolState>();
    state->version = storage::read_pool_version(db);
    state->db_path = db.getFilename();
    state->inputs = read_shared_inputs(db);
    state->board = get_leaderboard(db, state->inputs);
    state->exact = exact_scores_ranking(state->board);
    state->prizes = get_prizes(db);
    state->counts = storage::pool_counts(db);
    tx.commit();
    state->workers = std::move(workers);
    state->by_id.reserve(state->board.size());
    for (size_t i = 0; i < state->board.size(); ++i) state->by_id.emplace(state->board[i].id, i);
    return state;
}

PoolMemo::PoolMemo() : workers_(std::make_shared<util::Workers>()) {}

std::shared_ptr<const PoolState> PoolMemo::current() {
    auto db = storage::get_db();
    for (;;) {
        const auto version = storage::read_pool_version(db);
        // Without a version no change can be told: this request computes for itself.
        if (!version) return compute_pool_state(db, workers_);
        std::unique_lock lock(mutex_);
        if (state_ && state_->version == version && path_ == db.getFilename()) return state_;
        if (computing_) {
            // Whoever computes now may have begun before the change this request must see: wait,
            // then compare versions again.
            computed_.wait(lock, [&] { return !computing_; });
            continue;
        }
        computing_ = true;
        ++computations_;
        lock.unlock();
        std::shared_ptr<const PoolState> fresh;
        try {
            fresh = compute_pool_state(db, workers_);
        } catch (...) {
            lock.lock();
            computing_ = false;
            computed_.notify_all();
            throw;
        }
        lock.lock();
        computing_ = false;
        if (fresh->version) {
            state_ = fresh;
            path_ = db.getFilename();
        }
        computed_.notify_all();
        return fresh;
    }
}

long long PoolMemo::computations() const {
    std::lock_guard lock(mutex_);
    return computations_;
}

}  // namespace kp::scoring
