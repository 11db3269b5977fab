#include "scoring/pool.hpp"

#include <algorithm>

#include "storage/db.hpp"
#include "storage/predictions.hpp"
#include "storage/settings.hpp"
#include "storage/transaction.hpp"
#include "util/workers.hpp"

namespace kp::scoring {

namespace {

PoolPredictions read_predictions(storage::Db& db, const std::vector<LeaderboardEntry>& board) {
    PoolPredictions p;
    // Sorted before the members are made: a member holds every prediction and is costly to move.
    std::vector<const LeaderboardEntry*> by_name;
    by_name.reserve(board.size());
    for (const auto& entry : board) by_name.push_back(&entry);
    std::sort(by_name.begin(), by_name.end(), [](const auto* a, const auto* b) {
        return a->name != b->name ? a->name < b->name : a->id < b->id;
    });
    p.members.reserve(by_name.size());
    for (const auto* entry : by_name) p.members.push_back({entry->id, entry->name});
    std::unordered_map<long long, size_t> index;
    index.reserve(p.members.size());
    for (size_t i = 0; i < p.members.size(); ++i) index.emplace(p.members[i].id, i);

    storage::visit_match_preds(db, [&](const storage::MatchPredRow& row) {
        const auto it = index.find(row.pid);
        const auto g = tournament::group_index(row.grp);
        if (it == index.end() || !g || row.idx < 0 || row.idx >= tournament::MATCHES_PER_GROUP) return;
        p.members[it->second].scores[size_t(*g * tournament::MATCHES_PER_GROUP + row.idx)] = row.score;
    });
    storage::visit_ko_pred_records(db, [&](const storage::KoPredRecordRow& row) {
        const auto it = index.find(row.pid);
        if (it == index.end() || row.mid < tournament::FIRST_KO || row.mid > tournament::LAST_KO) return;
        p.members[it->second].ko[size_t(row.mid - tournament::FIRST_KO)] = {row.h, row.a, std::string(row.winner)};
    });
    p.ko_results = storage::get_ko_results(db);
    p.picks = storage::read_best3(db, storage::BEST3_PICKS);
    return p;
}

}  // namespace

const LeaderboardEntry* PoolState::entry(long long pid) const {
    const auto it = by_id.find(pid);
    return it == by_id.end() ? nullptr : &board[it->second];
}

template <class T, class Compute>
std::shared_ptr<const T> PoolState::computed_once(std::mutex& mutex, std::shared_ptr<const T>& slot, Compute compute) const {
    std::lock_guard lock(mutex);
    if (slot) return slot;
    auto db = storage::get_db();
    std::shared_ptr<const T> fresh;
    std::optional<storage::PoolVersion> now;
    {
        storage::ReadSnapshot snapshot(db);
        now = storage::read_pool_version(db);
        fresh = std::make_shared<const T>(compute(db));
    }
    if (version && now == version && db.file() == db_path) slot = fresh;
    return fresh;
}

std::shared_ptr<const RankHistory> PoolState::history() const {
    return computed_once(history_mutex_, history_,
                         [](storage::Db& db) { return compute_rank_history(db, read_shared_inputs(db)); });
}

std::shared_ptr<const PoolPredictions> PoolState::predictions() const {
    return computed_once(predictions_mutex_, predictions_,
                         [this](storage::Db& db) { return read_predictions(db, board); });
}

std::shared_ptr<const Chances> PoolState::chances() const {
    return computed_once(chances_mutex_, chances_, [this](storage::Db& db) {
        const ChanceInputs in = read_chance_inputs(db);
        ChanceOptions options;
        options.workers = workers.get();
        return simulate_chances(in, options, results_seed(in.actual, in.best3));
    });
}

std::shared_ptr<const PoolState> compute_pool_state(storage::Db& db, std::shared_ptr<util::Workers> workers) {
    // One snapshot: the version read first names exactly the data read after it.
    auto state = std::make_shared<PoolState>();
    {
        storage::ReadSnapshot snapshot(db);
        state->version = storage::read_pool_version(db);
        state->db_path = db.file();
        state->inputs = read_shared_inputs(db);
        state->board = get_leaderboard(db, state->inputs);
        state->exact = exact_scores_ranking(state->board);
        state->prizes = get_prizes(db);
        state->counts = storage::pool_counts(db);
    }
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
        if (state_ && state_->version == version && path_ == db.file()) return state_;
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
            path_ = db.file();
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
