// The comparisons with the pool are counted from the state's predictions in memory, once per change
// of the tables they follow from, and kept with the state: at 10,000 participants reading every
// prediction row for each view cost 400 ms. A view adds only the viewer's own marks.
#include "pages/dashboard_data.hpp"

#include <algorithm>
#include <mutex>

#include "pages/public_common.hpp"
#include "storage/db.hpp"
#include "storage/settings.hpp"
#include "tournament/standings.hpp"
#include "tournament/tournament.hpp"
#include "util/maps.hpp"

namespace kp::pages {

using scoring::LeaderboardEntry;
using scoring::Outcome;
using scoring::PoolState;

namespace {

// The final's place in a member's ko array, which starts at the first knockout match.
constexpr size_t FINAL_AT = size_t(tournament::FINAL_ID - tournament::FIRST_KO);

// Null for an unknown group, a missing match and an incomplete score alike. The pointer goes into
// results and lives no longer than that map.
const Score* played_result(const ScoresByGroup& results, std::string_view grp, int idx) {
    const auto g = results.find(std::string(grp));
    if (g == results.end()) return nullptr;
    const Score* s = find_in(g->second, idx);
    return s && s->complete() ? s : nullptr;
}

// An exact score counts as right too; no prediction counts as wrong.
bool right_outcome(const Score* pred, const Score& result) {
    return pred && scoring::match_outcome(*pred, result) != Outcome::None;
}

// ---- the pool's figures, kept with the state ----

MemberIndex member_index(const PoolState& pool) {
    const auto preds = pool.predictions();
    MemberIndex index;
    index.reserve(preds->members.size());
    // The index shares ownership of the members with the predictions and copies none of them.
    for (const auto& m : preds->members) index.emplace(m->id, m);
    return index;
}

std::shared_ptr<const MemberIndex> kept_members(const PoolState& pool) {
    return pool.derived<MemberIndex>("dashboard.members", scoring::DEP_PARTICIPANTS | scoring::DEP_PREDS,
                                     [&] { return member_index(pool); });
}

// One record per played group match, in group order and by index, counted over every member's
// scores: the pool's hot loop (members x played matches), on flat arrays.
std::vector<ConsensusRecord> pool_consensus(const PoolState& pool) {
    std::vector<ConsensusRecord> out;
    // at, results and out grow together, so position j means the same played match in all three,
    // and later in predicted and right.
    std::vector<size_t> at;  // the match's place in a member's scores
    std::vector<const Score*> results;
    for (const auto& grp : tournament::group_letters()) {
        const size_t g = size_t(*tournament::group_index(grp));
        const auto& pairs = tournament::GROUP_MATCHES.at(grp);
        for (int idx = 0; idx < tournament::MATCHES_PER_GROUP; ++idx) {
            const Score* result = played_result(pool.inputs.results, grp, idx);
            if (!result) continue;
            ConsensusRecord r;
            r.grp = grp;
            r.idx = idx;
            r.match = pairs[size_t(idx)].home + " " + std::string(EN_DASH) + " " + pairs[size_t(idx)].away;
            r.score = score_text(*result);
            out.push_back(std::move(r));
            // Scores lie flat, group after group: with six matches per group, group 2 and index 3
            // give place 15. group_pred uses the same formula, so the two must change together.
            at.push_back(g * tournament::MATCHES_PER_GROUP + size_t(idx));
            results.push_back(result);
        }
    }
    std::vector<int> predicted(out.size()), right(out.size());
    for (const auto& member : pool.predictions()->members)
        for (size_t j = 0; j < at.size(); ++j) {
            const Score& pred = member->scores[at[j]];
            // Only complete predictions count, so predicted can be lower than the number of
            // members.
            if (!pred.complete()) continue;
            ++predicted[j];
            right[j] += scoring::match_outcome(pred, *results[j]) != Outcome::None;
        }
    for (size_t j = 0; j < out.size(); ++j) {
        out[j].predicted = predicted[j];
        out[j].right = right[j];
        // The share is taken of those who predicted this match, not of the whole pool: 7 right of
        // 9 gives 77, and nobody gives 0. The knockout rows divide by the board's size instead.
        out[j].pct = predicted[j] ? int(double(right[j]) / predicted[j] * 100) : 0;
    }
    return out;
}

// The first pair in building order that the finished lookup still maps to each decided match.
std::vector<KoConsensus> knockout_rows(const PoolState& pool, const KoMap& results, const Best3Picks& picks,
                                       const std::map<int, int>& hits) {
    const auto& in = pool.inputs;
    const auto pairings = tournament::ko_pairings(in.rankings, picks, in.winners);
    // Built from the same rankings, picks and winners as the pairings, so that both describe one
    // bracket; differing input would leave pairs that the lookup does not know.
    const auto lookup = tournament::_build_ko_lookup(in.rankings, picks, in.winners);
    const int n_total = int(pool.board.size());
    std::vector<KoConsensus> out;
    for (const int mid : tournament::ko_match_ids()) {
        const KoRecord* r = find_in(results, mid);
        if (!r || r->winner.empty()) continue;
        KoConsensus c;
        c.mid = mid;
        c.round = tournament::round_of(mid);
        c.winner = r->winner;
        // Stays as it is when no pairing leads to this match.
        c.match = "? " + std::string(EN_DASH) + " ?";
        for (const auto& p : pairings) {
            const auto it = lookup.find({p.first, p.second});
            if (it != lookup.end() && it->second == mid) {
                c.match = p.first + " " + std::string(EN_DASH) + " " + p.second;
                break;
            }
        }
        // A decided match may lack a goal count, which then shows as a question mark.
        const auto goals = [](const std::optional<int>& g) { return g ? std::to_string(*g) : std::string("?"); };
        c.score = goals(r->h) + std::string(EN_DASH) + goals(r->a);
        if (!r->pen.empty()) c.score += " (" + r->pen + " pen.)";
        const int* h = find_in(hits, mid);
        // hits has no key for a match whose winner nobody picked, so the null pointer here means 0
        // percent.
        c.pct = n_total && h ? int(double(*h) / n_total * 100) : 0;
        out.push_back(std::move(c));
    }
    return out;
}

// The champion tally walks the board in its order; equal counts keep the order in which the walk
// first met them.
KnockoutFigures knockout_figures(const PoolState& pool, const MemberIndex& members) {
    const auto preds = pool.predictions();
    KnockoutFigures k;
    std::unordered_map<std::string, size_t> tallied;
    for (const auto& e : pool.board) {
        const auto m = members.find(e.id);
        if (m == members.end()) continue;
        const std::string& champion = m->second->ko[FINAL_AT].winner;
        if (champion.empty()) continue;
        // The map stores each champion's position in champ_sorted. For the picks A, B, A the first
        // two are appended at 0 and 1; the third emplace changes nothing and returns position 0,
        // whose count becomes 2.
        const auto [it, first] = tallied.emplace(champion, k.champ_sorted.size());
        if (first) k.champ_sorted.emplace_back(champion, 1);
        else ++k.champ_sorted[it->second].second;
    }
    // The sort must be stable, or equal counts would lose the order of the walk.
    std::stable_sort(k.champ_sorted.begin(), k.champ_sorted.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    for (const auto& [mid, winner] : pool.inputs.winners) {
        // The id becomes an array index below, so ids outside the knockout range are dropped
        // first.
        if (mid < tournament::FIRST_KO || mid > tournament::LAST_KO) continue;
        const size_t at = size_t(mid - tournament::FIRST_KO);
        int hits = 0;
        for (const auto& member : preds->members) hits += member->ko[at].winner == winner;
        if (hits) k.hits[mid] = hits;
    }
    // Must come after the loop above, since the percentages are read from the filled hits.
    k.consensus = knockout_rows(pool, preds->ko_results, preds->picks, k.hits);
    return k;
}

// The tally follows the board's order, which any table can move.
std::shared_ptr<const KnockoutFigures> kept_knockout(const PoolState& pool, const MemberIndex& members) {
    return pool.derived<KnockoutFigures>("dashboard.knockout", scoring::DEP_ALL,
                                         [&] { return knockout_figures(pool, members); });
}

std::shared_ptr<const std::vector<ConsensusRecord>> kept_consensus(const PoolState& pool) {
    return pool.derived<std::vector<ConsensusRecord>>(
        "dashboard.consensus", scoring::DEP_PARTICIPANTS | scoring::DEP_MATCH_PREDS | scoring::DEP_MATCH_RESULTS,
        [&] { return pool_consensus(pool); });
}

// The rank changes of one state's board against the standings snapshot. The snapshot is no input
// of the pool's state (the home page rewrites it once the scores moved), so the changes are kept
// for the last snapshot text they were worked out from and worked out again when it differs.
struct RankChangeMemo {
    // A mutex can be neither copied nor moved, so it sits behind a shared_ptr. That lets the memo
    // be returned by value, and lets Last be changed through the const memo that derived hands
    // back.
    struct Last {
        std::mutex mutex;
        std::string snapshot;
        std::shared_ptr<const std::vector<RankChange>> changes;
    };
    std::shared_ptr<Last> last = std::make_shared<Last>();
};

std::shared_ptr<const std::vector<RankChange>> kept_rank_changes(const PoolState& pool, const std::string& snapshot) {
    const auto memo = pool.derived<RankChangeMemo>("dashboard.rank_changes", scoring::DEP_ALL, [] { return RankChangeMemo{}; });
    auto& last = *memo->last;
    // Held while the changes are worked out, so simultaneous views of one state do the work once
    // and never see a snapshot paired with another's changes.
    std::lock_guard lock(last.mutex);
    if (!last.changes || last.snapshot != snapshot) {
        // The changes are replaced before the text: should the calculation throw, the old pair is
        // still consistent.
        last.changes = std::make_shared<const std::vector<RankChange>>(rank_changes(pool.board, snapshot));
        last.snapshot = snapshot;
    }
    // The caller gets its own share, so a later replacement does not touch a list that is still
    // being shown.
    return last.changes;
}

// ---- the participant's own marks ----

bool has_streak(const DashboardData& d) {
    int run = 0;
    for (const auto& [date, matches] : tournament::schedule_by_date()) {
        for (const auto& m : matches) {
            const Score* result = played_result(d.pool->inputs.results, m.grp, m.idx);
            // An unplayed match neither adds to the run nor breaks it: right, right, unplayed,
            // right makes three. A played match without a prediction does break it. The run
            // carries over from one date to the next.
            if (!result) continue;
            run = right_outcome(d.own_pred(m.grp, m.idx), *result) ? run + 1 : 0;
            if (run >= 3) return true;
        }
    }
    return false;
}

bool has_perfect_group(const Member& mine, const scoring::SharedInputs& actual) {
    for (const auto& [grp, ranking] : actual.rankings) {
        const auto g = tournament::group_index(grp);
        // Only a finished group with all four places known can count; a provisional ranking that
        // happens to match earns nothing.
        if (!g || !scoring::group_complete(actual.results, grp) || ranking.size() != 4) continue;
        // An empty team name in the ranking would equal a place the participant left blank, so
        // such a ranking is rejected before the comparison, which goes place by place.
        if (std::none_of(ranking.begin(), ranking.end(), [](const auto& t) { return t.empty(); }) &&
            std::equal(ranking.begin(), ranking.end(), mine.rankings[size_t(*g)].begin()))
            return true;
    }
    return false;
}

}  // namespace

const Score* group_pred(const Member& m, const std::string& grp, int idx) {
    const auto g = tournament::group_index(grp);
    // An unknown group or an index out of range gives null, as does an incomplete prediction, so
    // callers need a single check.
    if (!g || idx < 0 || idx >= tournament::MATCHES_PER_GROUP) return nullptr;
    const Score& s = m.scores[size_t(*g * tournament::MATCHES_PER_GROUP + idx)];
    return s.complete() ? &s : nullptr;
}

const Member* DashboardData::member(long long pid) const {
    // The returned pointer belongs to the kept index, which this object holds through members.
    const auto it = members->find(pid);
    return it == members->end() ? nullptr : it->second.get();
}

std::vector<RankChange> rank_changes(const std::vector<LeaderboardEntry>& board, const std::string& snapshot) {
    const auto members = parse_snapshot(snapshot);
    // Without a usable snapshot the list is empty and not filled with zeros; rank_rows then treats
    // each entry as unchanged.
    if (!members) return {};
    std::unordered_map<long long, double> previous_score;
    for (const auto& m : *members) previous_score.emplace(m.id, m.score);
    const auto previous_rank = previous_ranks(*members);
    std::vector<RankChange> out;
    out.reserve(board.size());
    for (const auto& e : board) {
        const auto s = previous_score.find(e.id);
        const auto r = previous_rank.find(e.id);
        // An entry that the snapshot lacks is compared with itself and so shows no change and no
        // gain.
        const long long before = s == previous_score.end() ? e.score : static_cast<long long>(s->second);
        const int rank_before = r == previous_rank.end() ? e.rank : r->second;
        // Old rank minus new, so climbing is positive: from 7 to 4 gives 3, and going from 40 to
        // 46 points gives 6.
        out.push_back({e.id, e.name, e.rank, e.score, rank_before - e.rank, e.score - before});
    }
    return out;
}

std::array<bool, BADGES.size()> earned_badges(const DashboardData& d) {
    // An underdog match is one the participant had right with at most a third of those who
    // predicted it: 4 of 12 counts, 5 of 12 does not. Multiplying keeps this in whole numbers.
    const int underdogs = int(std::count_if(d.consensus.begin(), d.consensus.end(),
                                            [](const ConsensusRecord& c) { return c.own && c.right * 3 <= c.predicted; }));
    // There is no entry before the final has a winner, and the champion badge then stays unearned.
    const auto champion = d.pool->inputs.winners.find(tournament::FINAL_ID);
    return {
        d.exact >= 5,
        has_streak(d),
        d.own->rank == 1,
        has_perfect_group(*d.mine, d.pool->inputs),
        underdogs >= 5,
        !d.final_pred.empty() && champion != d.pool->inputs.winners.end() && champion->second == d.final_pred,
    };
}

std::optional<DashboardData> get_dashboard_data(std::shared_ptr<const PoolState> pool, long long pid) {
    const LeaderboardEntry* own = pool->entry(pid);
    if (!own) return std::nullopt;
    DashboardData d;
    // Keeps the state alive for as long as the data, since own points into it.
    d.pool = pool;
    d.own = own;
    d.n_total = int(pool->board.size());
    // The pool's figures, kept with its state.
    d.members = kept_members(*pool);
    d.knockout = kept_knockout(*pool, *d.members);
    // A real copy, unlike the other kept figures, because the viewer's own marks are written into
    // it further down.
    d.consensus = *kept_consensus(*pool);
    d.rank_changes = kept_rank_changes(*pool, storage::get_setting_val("prev_scores"));

    // The participant's own marks on them.
    static const auto nothing = std::make_shared<const Member>();
    // Someone on the board without predictions gets the shared default Member, so mine is never
    // null.
    const auto it = d.members->find(pid);
    d.mine = it == d.members->end() ? nothing : it->second;
    const auto& results = pool->inputs.results;
    for (const auto& [grp, matches] : results)
        for (const auto& [idx, result] : matches) {
            const Score* pred = d.own_pred(grp, idx);
            if (!pred || !result.complete()) continue;
            const Outcome o = scoring::match_outcome(*pred, result);
            // The two counts exclude each other: an exact score is not also counted as a right
            // winner.
            if (o == Outcome::Exact) ++d.exact;
            if (o == Outcome::Winner) ++d.correct_w;
        }
    d.final_pred = d.mine->ko[FINAL_AT].winner;
    for (auto& c : d.consensus) {
        const Score* result = played_result(results, c.grp, c.idx);
        c.own = result && right_outcome(d.own_pred(c.grp, c.idx), *result);
    }
    // Comes last, because the badges read exact, final_pred, mine and the own marks set above.
    d.earned = earned_badges(d);
    return d;
}

std::optional<DashboardData> get_dashboard_data(long long pid) {
    auto db = storage::get_db();
    return get_dashboard_data(scoring::compute_pool_state(db), pid);
}

std::vector<KoConsensus> ko_consensus(const DashboardData& d) {
    // Works on a copy, as the kept list is shared by all viewers.
    std::vector<KoConsensus> out = d.knockout->consensus;
    // knockout_rows leaves out matches without a winner, so a blank pick can never count as right
    // here.
    for (auto& c : out) c.own = d.mine->ko[size_t(c.mid - tournament::FIRST_KO)].winner == c.winner;
    return out;
}

}  // namespace kp::pages
