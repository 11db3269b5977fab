#include "scoring/pool.hpp"

#include <algorithm>

#include "scoring/chance_runner.hpp"
#include "storage/db.hpp"
#include "storage/predictions.hpp"
#include "storage/settings.hpp"
#include "storage/transaction.hpp"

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
    std::vector<std::shared_ptr<PoolPredictions::Member>> members;
    members.reserve(by_name.size());
    for (const auto* entry : by_name)
        members.push_back(std::make_shared<PoolPredictions::Member>(PoolPredictions::Member{entry->id, entry->name}));
    std::unordered_map<long long, size_t> index;
    index.reserve(members.size());
    for (size_t i = 0; i < members.size(); ++i) index.emplace(members[i]->id, i);

    storage::visit_match_preds(db, [&](const storage::MatchPredRow& row) {
        const auto it = index.find(row.pid);
        const auto g = tournament::group_index(row.grp);
        if (it == index.end() || !g || row.idx < 0 || row.idx >= tournament::MATCHES_PER_GROUP) return;
        members[it->second]->scores[size_t(*g * tournament::MATCHES_PER_GROUP + row.idx)] = row.score;
    });
    storage::visit_group_preds(db, [&](const storage::GroupPredRow& row) {
        const auto it = index.find(row.pid);
        const auto g = tournament::group_index(row.grp);
        if (it == index.end() || !g) return;
        auto& ranking = members[it->second]->rankings[size_t(*g)];
        for (size_t pos = 0; pos < ranking.size(); ++pos) ranking[pos] = std::string(row.positions[pos]);
    });
    storage::visit_ko_pred_records(db, [&](const storage::KoPredRecordRow& row) {
        const auto it = index.find(row.pid);
        if (it == index.end() || row.mid < tournament::FIRST_KO || row.mid > tournament::LAST_KO) return;
        members[it->second]->ko[size_t(row.mid - tournament::FIRST_KO)] = {row.h, row.a, std::string(row.winner)};
    });
    p.members.assign(members.begin(), members.end());
    p.ko_results = storage::get_ko_results(db);
    p.picks = storage::read_best3(db, storage::BEST3_PICKS);
    return p;
}

}  // namespace

const LeaderboardEntry* PoolState::entry(long long pid) const {
    const auto it = by_id.find(pid);
    return it == by_id.end() ? nullptr : &board[it->second];
}

std::shared_ptr<PoolState::DerivedSlot> PoolState::derived_slot(const char* key, unsigned deps) const {
    std::lock_guard lock(derived_mutex_);
    auto& slot = derived_[key];
    if (!slot) {
        slot = std::make_shared<DerivedSlot>();
        slot->deps = deps;
    }
    return slot;
}

void PoolState::inherit_derived(const PoolState& earlier) {
    if (!version || !earlier.version || db_path != earlier.db_path) return;
    std::scoped_lock lock(derived_mutex_, earlier.derived_mutex_);
    for (const auto& [key, slot] : earlier.derived_) {
        // A value still being computed is left to be computed again here.
        std::unique_lock value_lock(slot->mutex, std::try_to_lock);
        if (!value_lock.owns_lock() || !slot->value) continue;
        std::shared_ptr<const void> value = slot->value;
        value_lock.unlock();
        bool same = true;
        for (size_t t = 0; t < table_versions.size(); ++t)
            if ((slot->deps >> t & 1u) && table_versions[t] != earlier.table_versions[t]) same = false;
        if (!same) continue;
        auto mine = std::make_shared<DerivedSlot>();
        mine->deps = slot->deps;
        mine->value = std::move(value);
        derived_[key] = std::move(mine);
    }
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
    return derived<RankHistory>("history", DEP_ALL, [this] { return compute_rank_history(*predictions(), inputs); });
}

std::shared_ptr<const PoolPredictions> PoolState::predictions() const {
    return computed_once(predictions_mutex_, predictions_,
                         [this](storage::Db& db) { return read_predictions(db, board); });
}

std::shared_ptr<const Chances> PoolState::chances() const {
    if (runner && version) return runner->latest(db_path);
    return computed_once(chances_mutex_, chances_, [](storage::Db& db) {
        const ChanceInputs in = read_chance_inputs(db);
        return simulate_chances(in, ChanceOptions{}, results_seed(in.actual, in.best3));
    });
}

std::shared_ptr<const PoolState> compute_pool_state(storage::Db& db, std::shared_ptr<ChanceRunner> runner) {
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
    state->runner = std::move(runner);
    state->by_id.reserve(state->board.size());
    for (size_t i = 0; i < state->board.size(); ++i) state->by_id.emplace(state->board[i].id, i);
    return state;
}

PoolMemo::PoolMemo() : runner_(std::make_shared<ChanceRunner>()) {}

std::shared_ptr<const PoolState> PoolMemo::current() {
    auto db = storage::get_db();
    for (;;) {
        const auto version = storage::read_pool_version(db);
        // Without a version no change can be told: this request computes for itself.
        if (!version) return compute_pool_state(db, runner_);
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
            fresh = compute_pool_state(db, runner_);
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
            runner_->follow(*fresh);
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
