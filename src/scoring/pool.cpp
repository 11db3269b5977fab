#include "scoring/pool.hpp"

#include <algorithm>
#include <iterator>
#include <unordered_set>

#include "scoring/chance_runner.hpp"
#include "storage/db.hpp"
#include "storage/predictions.hpp"
#include "storage/settings.hpp"
#include "storage/transaction.hpp"
#include "util/system.hpp"

namespace kp::scoring {

// Named apart: the library is built in unity batches, where the unnamed namespaces of files meet.
namespace kept_pool {

using Member = PoolPredictions::Member;
using Members = std::vector<std::shared_ptr<const Member>>;

// A participant's rows into their member, slot by slot; the counts take every row.
void take_row(Member& m, const storage::MatchPredRow& row) {
    ++m.match_rows;
    const int slot = ScoreBasis::match_slot(row.grp, row.idx);
    if (slot >= 0) m.scores[size_t(slot)] = row.score;
}
void take_row(Member& m, const storage::GroupPredRow& row) {
    const auto g = tournament::group_index(row.grp);
    if (!g) return;
    auto& ranking = m.rankings[size_t(*g)];
    for (size_t pos = 0; pos < ranking.size(); ++pos) ranking[pos] = std::string(row.positions[pos]);
}
void take_row(Member& m, const storage::KoPredRecordRow& row) {
    ++m.ko_rows;
    if (row.mid < tournament::FIRST_KO || row.mid > tournament::LAST_KO) return;
    m.ko[size_t(row.mid - tournament::FIRST_KO)] = {row.h, row.a, std::string(row.winner)};
}

bool by_name(const std::shared_ptr<const Member>& a, const std::shared_ptr<const Member>& b) {
    return a->name != b->name ? a->name < b->name : a->id < b->id;
}

std::shared_ptr<Member> new_member(storage::Member&& m) {
    auto member = std::make_shared<Member>();
    member->id = m.id;
    member->name = std::move(m.name);
    member->paid = m.paid;
    return member;
}

// Every approved participant with their predictions, by name: one pass over each table.
Members read_members(storage::Db& db) {
    std::vector<std::shared_ptr<Member>> members;
    std::unordered_map<long long, Member*> index;
    for (auto& m : storage::approved_members(db)) {
        members.push_back(new_member(std::move(m)));
        index.emplace(members.back()->id, members.back().get());
    }
    // Rows arrive grouped by participant, so the last lookup is usually the answer.
    std::optional<long long> last_id;
    Member* last = nullptr;
    const auto take = [&](const auto& row) {
        if (row.pid != last_id) {
            const auto it = index.find(row.pid);
            last_id = row.pid;
            last = it == index.end() ? nullptr : it->second;
        }
        if (last) take_row(*last, row);
    };
    storage::visit_match_preds(db, take);
    storage::visit_group_preds(db, take);
    storage::visit_ko_pred_records(db, take);
    Members out(members.begin(), members.end());
    std::sort(out.begin(), out.end(), by_name);
    return out;
}

// The participant with their predictions; null when not approved (or gone).
std::shared_ptr<const Member> read_member(storage::Db& db, long long pid) {
    auto approved = storage::approved_member(db, pid);
    if (!approved) return nullptr;
    auto member = new_member(std::move(*approved));
    const auto take = [&](const auto& row) { take_row(*member, row); };
    storage::visit_match_preds(db, pid, take);
    storage::visit_group_preds(db, pid, take);
    storage::visit_ko_pred_records(db, pid, take);
    return member;
}

// The leaderboard's entry of a member, by the rules of get_leaderboard's pass over the tables.
LeaderboardEntry entry_of(const Member& m, const ScoreBasis& basis) {
    LeaderboardEntry e;
    e.id = m.id;
    e.name = m.name;
    e.match_done = m.match_rows;
    e.ko_done = m.ko_rows;
    for (int slot : basis.played_slots()) basis.add_match(slot, m.scores[size_t(slot)], e);
    for (int g : basis.complete_groups())
        for (size_t pos = 0; pos < 4; ++pos) basis.add_position(g, pos, m.rankings[size_t(g)][pos], e);
    for (size_t k = 0; k < m.ko.size(); ++k)
        if (!m.ko[k].winner.empty()) basis.add_ko(int(k), m.ko[k].winner, e);
    const auto& champion = m.ko[size_t(tournament::FINAL_ID - tournament::FIRST_KO)].winner;
    if (!champion.empty()) basis.add_champion(champion, e);
    basis.finish(e);
    return e;
}

std::vector<LeaderboardEntry> ranked_entries(const Members& members, const ScoreBasis& basis) {
    std::vector<LeaderboardEntry> board;
    board.reserve(members.size());
    for (const auto& m : members) board.push_back(entry_of(*m, basis));
    std::sort(board.begin(), board.end(), ranks_before);
    return board;
}

long long id_of(const LeaderboardEntry& e) { return e.id; }
long long id_of(const ExactEntry& e) { return e.id; }
long long id_of(const std::shared_ptr<const Member>& m) { return m->id; }

// `earlier` (in the order of `before`) without the items of the participants in `gone`, with
// `fresh` put in their places.
template <class Item, class Before>
std::vector<Item> merged(const std::vector<Item>& earlier, const std::unordered_set<long long>& gone, std::vector<Item> fresh,
                         Before before) {
    std::sort(fresh.begin(), fresh.end(), before);
    std::vector<Item> out;
    out.reserve(earlier.size() + fresh.size());
    auto next = fresh.begin();
    for (const auto& item : earlier) {
        if (gone.count(id_of(item))) continue;
        for (; next != fresh.end() && before(*next, item); ++next) out.push_back(std::move(*next));
        out.push_back(item);
    }
    out.insert(out.end(), std::make_move_iterator(next), std::make_move_iterator(fresh.end()));
    return out;
}

template <class Entries>
void number_ranks(Entries& entries) {
    for (size_t i = 0; i < entries.size(); ++i) entries[i].rank = int(i) + 1;
}

int paid_count(const Members& members) {
    return int(std::count_if(members.begin(), members.end(), [](const auto& m) { return m->paid; }));
}

// Whether a table named in `deps` has another change count in `b` than in `a`.
bool tables_differ(const std::array<long long, storage::NUM_VERSIONED_TABLES>& a,
                   const std::array<long long, storage::NUM_VERSIONED_TABLES>& b, unsigned deps) {
    for (size_t t = 0; t < a.size(); ++t)
        if ((deps >> t & 1u) && a[t] != b[t]) return true;
    return false;
}

bool same_inputs(const SharedInputs& a, const SharedInputs& b) {
    return a.results == b.results && a.rankings == b.rankings && a.winners == b.winners && a.pts == b.pts;
}

// Whether `now` is a later version of the file `earlier` was read from, with change counts that
// name every table changed since: a table changed after `earlier` has the count of a later change.
bool follows(const PoolState& earlier, const storage::PoolVersion& now) {
    if (!earlier.version) return false;
    const storage::PoolVersion& then = *earlier.version;
    if (now.origin != then.origin || now.schema != then.schema || now.changes < then.changes) return false;
    for (size_t t = 0; t < now.tables.size(); ++t)
        if (now.tables[t] != then.tables[t] && now.tables[t] <= then.changes) return false;
    return true;
}

}  // namespace kept_pool

// Makes the states: afresh, or from an earlier one.
struct PoolBuilder {
    using Members = kept_pool::Members;

    static std::shared_ptr<PoolState> afresh(storage::Db& db, const std::optional<storage::PoolVersion>& version) {
        auto state = std::make_shared<PoolState>();
        state->version = version;
        state->db_path = db.file();
        if (version) state->table_versions = version->tables;
        state->inputs = read_shared_inputs(db);
        Members members = kept_pool::read_members(db);
        state->board = kept_pool::ranked_entries(members, ScoreBasis(state->inputs));
        kept_pool::number_ranks(state->board);
        state->exact = exact_scores_ranking(state->board);
        state->prizes = get_prizes(db, int(members.size()), kept_pool::paid_count(members));
        state->counts = storage::pool_counts(db);
        auto predictions = std::make_shared<PoolPredictions>();
        predictions->members = std::move(members);
        predictions->ko_results = storage::get_ko_results(db);
        predictions->picks = storage::read_best3(db, storage::BEST3_PICKS);
        state->predictions_ = std::move(predictions);
        index_board(*state);
        return state;
    }

    // The state after `earlier` when the participants in `changed_ids` are all whose rows changed.
    static std::shared_ptr<PoolState> after(storage::Db& db, const PoolState& earlier, const storage::PoolVersion& version,
                                            const std::vector<long long>& changed_ids) {
        using namespace kept_pool;
        auto state = std::make_shared<PoolState>();
        state->version = version;
        state->db_path = earlier.db_path;
        state->table_versions = version.tables;
        const auto changed = [&](unsigned deps) { return tables_differ(earlier.table_versions, version.tables, deps); };

        bool rescore = false;
        if (changed(DEP_RESULTS | DEP_SETTINGS)) {
            state->inputs = read_shared_inputs(db);
            rescore = !same_inputs(state->inputs, earlier.inputs);
        } else {
            state->inputs = earlier.inputs;
        }
        const ScoreBasis basis(state->inputs);

        // Every member but the changed stays as it was; those of the changed still approved are read again.
        const std::unordered_set<long long> gone(changed_ids.begin(), changed_ids.end());
        Members fresh;
        for (long long pid : changed_ids)
            if (auto m = read_member(db, pid)) fresh.push_back(std::move(m));
        std::vector<LeaderboardEntry> fresh_entries;
        std::vector<ExactEntry> fresh_exact;
        for (const auto& m : fresh) {
            fresh_entries.push_back(entry_of(*m, basis));
            fresh_exact.push_back({m->id, m->name, fresh_entries.back().exact, 0});
        }
        Members members = merged(earlier.predictions_->members, gone, std::move(fresh), by_name);

        state->board = rescore ? ranked_entries(members, basis) : merged(earlier.board, gone, std::move(fresh_entries), ranks_before);
        number_ranks(state->board);
        // Exact scores count group-match results alone.
        if (rescore && changed(DEP_MATCH_RESULTS)) {
            state->exact = exact_scores_ranking(state->board);
        } else {
            state->exact = merged(earlier.exact, gone, std::move(fresh_exact), exact_before);
            number_ranks(state->exact);
        }

        state->prizes = changed(DEP_PARTICIPANTS | DEP_SETTINGS)
                            ? get_prizes(db, int(members.size()), paid_count(members))
                            : earlier.prizes;
        state->counts = changed(DEP_PARTICIPANTS | DEP_MATCH_RESULTS | DEP_KO_RESULTS) ? storage::pool_counts(db) : earlier.counts;
        auto predictions = std::make_shared<PoolPredictions>();
        predictions->members = std::move(members);
        predictions->ko_results = changed(DEP_KO_RESULTS) ? storage::get_ko_results(db) : earlier.predictions_->ko_results;
        predictions->picks = changed(DEP_SETTINGS) ? storage::read_best3(db, storage::BEST3_PICKS) : earlier.predictions_->picks;
        state->predictions_ = std::move(predictions);
        index_board(*state);
        return state;
    }

    static void index_board(PoolState& state) {
        state.by_id.reserve(state.board.size());
        for (size_t i = 0; i < state.board.size(); ++i) state.by_id.emplace(state.board[i].id, i);
    }

    struct Next {
        std::shared_ptr<const PoolState> state;
        bool afresh = true;
    };

    // From `earlier` when it can, else afresh; in one read transaction.
    static Next next(storage::Db& db, const std::shared_ptr<const PoolState>& earlier, std::shared_ptr<ChanceRunner> runner) {
        std::shared_ptr<PoolState> state;
        bool continues = false, updated = false;
        {
            // One snapshot: the version read first names exactly the data read after it.
            storage::ReadSnapshot snapshot(db);
            const auto version = storage::read_pool_version(db);
            continues = earlier && version && earlier->db_path == db.file() && kept_pool::follows(*earlier, *version);
            if (continues) {
                // Past some number, reading everyone in one pass costs less than one by one (and
                // a restore changes everyone).
                const size_t members = earlier->predictions_->members.size();
                const size_t limit = std::min(members / 2, 64 + members / 8);
                if (const auto changed = storage::participants_changed_since(db, earlier->version->changes, limit)) {
                    state = after(db, *earlier, *version, *changed);
                    updated = true;
                }
            }
            if (!state) state = afresh(db, version);
        }
        state->runner = std::move(runner);
        if (continues) state->inherit_derived(*earlier);
        return {std::move(state), !updated};
    }
};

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
    if (!version || !earlier.version || db_path != earlier.db_path || version->origin != earlier.version->origin ||
        version->schema != earlier.version->schema)
        return;
    std::scoped_lock lock(derived_mutex_, earlier.derived_mutex_);
    for (const auto& [key, slot] : earlier.derived_) {
        // A value still being computed is left to be computed again here.
        std::unique_lock value_lock(slot->mutex, std::try_to_lock);
        if (!value_lock.owns_lock() || !slot->value) continue;
        const bool same = !slot->unchecked && !kept_pool::tables_differ(earlier.table_versions, table_versions, slot->deps);
        // A changed value without a print is computed again; one with a print is checked on use.
        if (!same && !slot->print) continue;
        auto mine = std::make_shared<DerivedSlot>();
        mine->deps = slot->deps;
        mine->value = slot->value;
        mine->print = slot->print;
        mine->unchecked = !same;
        value_lock.unlock();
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

std::shared_ptr<const Chances> PoolState::chances() const {
    if (runner && version) return runner->latest(db_path);
    return computed_once(chances_mutex_, chances_, [](storage::Db& db) {
        const ChanceInputs in = read_chance_inputs(db);
        return simulate_chances(in, ChanceOptions{}, results_seed(in.actual, in.best3));
    });
}

std::shared_ptr<const PoolState> compute_pool_state(storage::Db& db, std::shared_ptr<ChanceRunner> runner) {
    return PoolBuilder::next(db, nullptr, std::move(runner)).state;
}

std::shared_ptr<const PoolState> next_pool_state(storage::Db& db, const std::shared_ptr<const PoolState>& earlier,
                                                 std::shared_ptr<ChanceRunner> runner) {
    return PoolBuilder::next(db, earlier, std::move(runner)).state;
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
        // A state of another file is never the start of the next.
        auto earlier = path_ == db.file() ? state_ : nullptr;
        lock.unlock();
        PoolBuilder::Next next;
        try {
            next = PoolBuilder::next(db, earlier, runner_);
            earlier.reset();
            // A computation afresh at 10,000 participants leaves tens of megabytes free.
            if (next.afresh) sys::return_free_memory();
        } catch (...) {
            lock.lock();
            computing_ = false;
            computed_.notify_all();
            throw;
        }
        lock.lock();
        computing_ = false;
        if (next.afresh) ++full_computations_;
        if (next.state->version) {
            state_ = next.state;
            path_ = db.file();
            runner_->follow(*next.state);
        }
        computed_.notify_all();
        return next.state;
    }
}

long long PoolMemo::computations() const {
    std::lock_guard lock(mutex_);
    return computations_;
}

long long PoolMemo::full_computations() const {
    std::lock_guard lock(mutex_);
    return full_computations_;
}

}  // namespace kp::scoring
