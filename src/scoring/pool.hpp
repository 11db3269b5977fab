// The pool's computed state: the leaderboard and everything computed from the same inputs, kept
// in memory for as long as the database's pool version (storage::read_pool_version) is unchanged,
// and made from the state before it when the version tells what changed.
#pragma once
#include <array>
#include <cstdint>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

#include "scoring/chances.hpp"
#include "scoring/history.hpp"
#include "scoring/score.hpp"
#include "storage/participants.hpp"
#include "storage/schema.hpp"
#include "tournament/tournament.hpp"

namespace kp::scoring {

class ChanceRunner;

// The tables a derived value follows from: bit i is storage::versioned_tables()[i].
enum Dep : unsigned {
    DEP_PARTICIPANTS = 1u << 0,
    DEP_MATCH_PREDS = 1u << 1,
    DEP_GROUP_PREDS = 1u << 2,
    DEP_KO_PREDS = 1u << 3,
    DEP_MATCH_RESULTS = 1u << 4,
    DEP_GROUP_RESULTS = 1u << 5,
    DEP_KO_RESULTS = 1u << 6,
    DEP_SETTINGS = 1u << 7,
    DEP_PREDS = DEP_MATCH_PREDS | DEP_GROUP_PREDS | DEP_KO_PREDS,
    DEP_RESULTS = DEP_MATCH_RESULTS | DEP_GROUP_RESULTS | DEP_KO_RESULTS,
    DEP_ALL = (1u << 8) - 1,
};

// All predictions of the participants on the board, for pages that show them side by side, with
// the stored knock-out results and best-third picks that draw the bracket. Secrets included: a
// page applies the viewer's visibility rule itself.
struct PoolPredictions {
    struct KoPick {
        std::optional<int> h, a;
        std::string winner;  // empty when none is stored
    };
    struct Member {
        long long id;
        std::string name;
        std::array<Score, tournament::NUM_GROUP_MATCHES> scores{};  // by group, then match index
        std::array<KoPick, tournament::NUM_KO_MATCHES> ko{};        // from the first knock-out match
        std::array<std::array<std::string, 4>, tournament::NUM_GROUPS> rankings{};  // by group; empty: none stored
        // What the leaderboard counts beside: every stored row, also one that names no match.
        int match_rows = 0, ko_rows = 0;
        bool paid = false;
    };
    // By name, ties by id. Shared, so that a state after one participant's save can keep the
    // other members of the state before it.
    std::vector<std::shared_ptr<const Member>> members;
    KoMap ko_results;
    Best3Picks picks;
};

// Everything here follows from the database alone, read in one transaction; nothing from the
// clock, so it stays true until the database changes.
struct PoolState {
    std::optional<storage::PoolVersion> version;  // absent: computed without a version, never kept
    std::string db_path;                           // the database file it was read from
    SharedInputs inputs;               // results, actual rankings and winners, points table
    std::vector<LeaderboardEntry> board;
    std::vector<ExactEntry> exact;
    Prizes prizes;
    storage::PoolCounts counts;
    std::unordered_map<long long, size_t> by_id;  // participant id -> position on the board

    // The participant's leaderboard row; null when they are not on it.
    const LeaderboardEntry* entry(long long pid) const;

    // The rank history of this state, from its predictions and results: a derived value, computed
    // on first use since most pages never show it.
    std::shared_ptr<const RankHistory> history() const;

    // Everyone's chances from simulated tournaments, seeded by the results. With a `runner` (a
    // server's kept state), the last figures it finished, never waiting for a run: null before
    // the first. Without one, computed on first use and kept like the history.
    std::shared_ptr<const Chances> chances() const;
    std::shared_ptr<ChanceRunner> runner;
    // Everyone's predictions of the same database state, read with it: the board is computed from them.
    std::shared_ptr<const PoolPredictions> predictions() const { return predictions_; }

    // Change counts of the versioned tables (storage::versioned_tables() order), read with `version`.
    std::array<long long, storage::NUM_VERSIONED_TABLES> table_versions{};

    // A value computed from this state (never from the database), once: callers at the same time
    // wait for one computation. `deps` names the tables it follows from (DEP_ bits); a state made
    // after a change to none of them takes the value over (inherit_derived), so the value must own
    // its data and hold nothing of the state but shared pointers.
    template <class T, class Compute>
    std::shared_ptr<const T> derived(const char* key, unsigned deps, Compute compute) const;
    // The same, also taken over after a change to its tables when print() (a hash of exactly what
    // the value shows, cheaper than computing it) gives what it gave for the earlier state: a save
    // that leaves a big table as it stands does not lay it out again.
    template <class T, class Compute, class Print>
    std::shared_ptr<const T> derived(const char* key, unsigned deps, Compute compute, Print print) const;
    // Takes over the derived values of `earlier` whose tables have the same change counts here.
    void inherit_derived(const PoolState& earlier);

private:
    friend struct PoolBuilder;  // pool.cpp: makes states
    struct DerivedSlot {
        std::mutex mutex;
        unsigned deps = 0;
        std::shared_ptr<const void> value;
        std::optional<uint64_t> print;  // of the state the value was computed for
        bool unchecked = false;         // taken over after a change: holds only when print() agrees
    };
    std::shared_ptr<DerivedSlot> derived_slot(const char* key, unsigned deps) const;
    mutable std::mutex derived_mutex_;
    mutable std::unordered_map<std::string, std::shared_ptr<DerivedSlot>> derived_;

    // The kept value of `slot`, or compute(db) in a read transaction of its own, kept only when
    // the database still has this state's version. Callers at the same time wait for one computation.
    template <class T, class Compute>
    std::shared_ptr<const T> computed_once(std::mutex& mutex, std::shared_ptr<const T>& slot, Compute compute) const;

    mutable std::mutex chances_mutex_;
    mutable std::shared_ptr<const Chances> chances_;
    std::shared_ptr<const PoolPredictions> predictions_;
};

template <class T, class Compute>
std::shared_ptr<const T> PoolState::derived(const char* key, unsigned deps, Compute compute) const {
    const auto slot = derived_slot(key, deps);
    std::lock_guard lock(slot->mutex);
    if (!slot->value || slot->unchecked) {
        slot->value = std::make_shared<const T>(compute());
        slot->unchecked = false;
        slot->print.reset();
    }
    return std::static_pointer_cast<const T>(slot->value);
}

template <class T, class Compute, class Print>
std::shared_ptr<const T> PoolState::derived(const char* key, unsigned deps, Compute compute, Print print) const {
    const auto slot = derived_slot(key, deps);
    std::lock_guard lock(slot->mutex);
    if (!slot->value || slot->unchecked) {
        const uint64_t now = print();
        if (!slot->value || slot->print != now) slot->value = std::make_shared<const T>(compute());
        slot->print = now;
        slot->unchecked = false;
    }
    return std::static_pointer_cast<const T>(slot->value);
}

// Computes the state afresh, in one read transaction on the given connection.
std::shared_ptr<const PoolState> compute_pool_state(storage::Db& db,
                                                    std::shared_ptr<ChanceRunner> runner = nullptr);
// The state for the database as it is now, made from `earlier` (a state of the same file) when the
// change counts tell what changed since: only the changed participants are read again, every
// other member is shared, and every score is computed again from the predictions in memory when
// results or settings changed. Else computed afresh. One read transaction on the given connection.
std::shared_ptr<const PoolState> next_pool_state(storage::Db& db, const std::shared_ptr<const PoolState>& earlier,
                                                 std::shared_ptr<ChanceRunner> runner = nullptr);

// The kept state of one server. Requests that find it out of date at the same time wait for one
// computation instead of each making their own.
class PoolMemo {
public:
    PoolMemo();
    // The state for the database as it is now.
    std::shared_ptr<const PoolState> current();
    // How many times current() computed a state to keep, and how many of them afresh (for tests).
    long long computations() const;
    long long full_computations() const;

private:
    std::shared_ptr<ChanceRunner> runner_;  // the chances of the states it keeps, shared by them
    mutable std::mutex mutex_;
    std::condition_variable computed_;
    std::shared_ptr<const PoolState> state_;
    std::string path_;  // the database file the kept state was read from
    bool computing_ = false;
    long long computations_ = 0, full_computations_ = 0;
};

}  // namespace kp::scoring
