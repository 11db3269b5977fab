// The comparisons with the pool read each prediction table once for the whole pool and count per
// match as the rows pass, instead of reading every participant's predictions again for every
// played match: at 1,000 participants and 72 results that was 72,000 reads per page.
#include "pages/dashboard_data.hpp"

#include <algorithm>
#include <unordered_map>

#include "pages/public_common.hpp"
#include "storage/db.hpp"
#include "storage/predictions.hpp"
#include "storage/settings.hpp"
#include "storage/transaction.hpp"
#include "tournament/standings.hpp"
#include "tournament/tournament.hpp"
#include "util/maps.hpp"

namespace kp::pages {

using scoring::LeaderboardEntry;
using scoring::Outcome;

namespace {

const Score* played_result(const ScoresByGroup& results, std::string_view grp, int idx) {
    const auto g = results.find(std::string(grp));
    if (g == results.end()) return nullptr;
    const Score* s = find_in(g->second, idx);
    return s && s->complete() ? s : nullptr;
}

bool right_outcome(const Score* pred, const Score& result) {
    return pred && scoring::match_outcome(*pred, result) != Outcome::None;
}

// Per played match: predictions of approved participants, and how many had the result's outcome.
struct Tally {
    int predicted = 0, right = 0;
};
using MatchTallies = std::array<std::array<Tally, tournament::MATCHES_PER_GROUP>, tournament::NUM_GROUPS>;

void count_match_predictions(storage::Db& db, const scoring::PoolState& pool, MatchTallies& tallies) {
    storage::visit_match_preds(db, [&](const storage::MatchPredRow& row) {
        if (!row.score.complete() || !pool.by_id.count(row.pid)) return;
        const auto g = tournament::group_index(row.grp);
        if (!g || row.idx < 0 || row.idx >= tournament::MATCHES_PER_GROUP) return;
        const Score* result = played_result(pool.inputs.results, row.grp, row.idx);
        if (!result) return;
        Tally& t = tallies[size_t(*g)][size_t(row.idx)];
        ++t.predicted;
        if (scoring::match_outcome(row.score, *result) != Outcome::None) ++t.right;
    });
}

std::vector<ConsensusRecord> consensus_records(const scoring::PoolState& pool, const MatchTallies& tallies,
                                               const ScoresByGroup& own) {
    std::vector<ConsensusRecord> out;
    for (const auto& grp : tournament::group_letters()) {
        const size_t g = size_t(*tournament::group_index(grp));
        const auto& pairs = tournament::GROUP_MATCHES.at(grp);
        for (int idx = 0; idx < tournament::MATCHES_PER_GROUP; ++idx) {
            const Score* result = played_result(pool.inputs.results, grp, idx);
            if (!result) continue;
            const Tally& t = tallies[g][size_t(idx)];
            ConsensusRecord r;
            r.grp = grp;
            r.idx = idx;
            r.match = pairs[size_t(idx)].home + " " + std::string(EN_DASH) + " " + pairs[size_t(idx)].away;
            r.score = score_text(*result);
            r.pct = t.predicted ? int(double(t.right) / t.predicted * 100) : 0;
            const GroupScores* mine = find_in(own, grp);
            r.own = right_outcome(mine ? find_in(*mine, idx) : nullptr, *result);
            r.predicted = t.predicted;
            r.right = t.right;
            out.push_back(std::move(r));
        }
    }
    return out;
}

// Walks the board in its order; equal counts keep the order in which the walk first met them.
std::vector<std::pair<std::string, int>> champion_tally(const std::vector<LeaderboardEntry>& board,
                                                        const std::unordered_map<long long, std::string>& champions) {
    std::vector<std::pair<std::string, int>> tally;
    for (const auto& e : board) {
        const auto c = champions.find(e.id);
        if (c == champions.end()) continue;
        auto it = std::find_if(tally.begin(), tally.end(), [&](const auto& p) { return p.first == c->second; });
        if (it == tally.end()) tally.emplace_back(c->second, 1);
        else ++it->second;
    }
    std::stable_sort(tally.begin(), tally.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    return tally;
}

bool has_streak(const ScoresByGroup& own, const ScoresByGroup& results) {
    int run = 0;
    for (const auto& [date, matches] : tournament::schedule_by_date()) {
        for (const auto& m : matches) {
            const Score* result = played_result(results, m.grp, m.idx);
            if (!result) continue;
            const GroupScores* mine = find_in(own, m.grp);
            run = right_outcome(mine ? find_in(*mine, m.idx) : nullptr, *result) ? run + 1 : 0;
            if (run >= 3) return true;
        }
    }
    return false;
}

bool has_perfect_group(const RankingMap& own, const scoring::SharedInputs& actual) {
    for (const auto& [grp, ranking] : actual.rankings) {
        if (!scoring::group_complete(actual.results, grp) || ranking.size() != 4) continue;
        const Ranking* mine = find_in(own, grp);
        if (mine && *mine == ranking && std::none_of(ranking.begin(), ranking.end(), [](const auto& t) { return t.empty(); }))
            return true;
    }
    return false;
}

}  // namespace

std::vector<RankChange> rank_changes(const std::vector<LeaderboardEntry>& board, const std::string& snapshot) {
    const auto members = parse_snapshot(snapshot);
    if (!members) return {};
    std::unordered_map<long long, double> previous_score;
    for (const auto& m : *members) previous_score.emplace(m.id, m.score);
    const auto previous_rank = previous_ranks(*members);
    std::vector<RankChange> out;
    out.reserve(board.size());
    for (const auto& e : board) {
        const auto s = previous_score.find(e.id);
        const auto r = previous_rank.find(e.id);
        const long long before = s == previous_score.end() ? e.score : static_cast<long long>(s->second);
        const int rank_before = r == previous_rank.end() ? e.rank : r->second;
        out.push_back({e.id, e.name, e.rank, e.score, rank_before - e.rank, e.score - before});
    }
    return out;
}

std::array<bool, BADGES.size()> earned_badges(const DashboardData& d) {
    const int underdogs = int(std::count_if(d.consensus.begin(), d.consensus.end(),
                                            [](const ConsensusRecord& c) { return c.own && c.right * 3 <= c.predicted; }));
    const auto champion = d.pool->inputs.winners.find(tournament::FINAL_ID);
    return {
        d.exact >= 5,
        has_streak(d.own_preds, d.pool->inputs.results),
        d.own->rank == 1,
        has_perfect_group(d.own_rankings, d.pool->inputs),
        underdogs >= 5,
        !d.final_pred.empty() && champion != d.pool->inputs.winners.end() && champion->second == d.final_pred,
    };
}

std::optional<DashboardData> get_dashboard_data(std::shared_ptr<const scoring::PoolState> pool, long long pid) {
    const LeaderboardEntry* own = pool->entry(pid);
    if (!own) return std::nullopt;
    DashboardData d;
    d.own = own;
    d.n_total = int(pool->board.size());

    MatchTallies tallies{};
    std::unordered_map<long long, std::string> champions;
    std::string snapshot;
    {
        auto db = storage::get_db();
        storage::ReadSnapshot snapshot_of_pool(db);
        d.own_preds = storage::get_match_preds(db, pid);
        d.own_rankings = storage::get_group_preds(db, pid);
        count_match_predictions(db, *pool, tallies);
        const WinnerMap& actual = pool->inputs.winners;
        storage::visit_ko_preds(db, [&](const storage::KoPredRow& row) {
            if (row.winner.empty() || !pool->by_id.count(row.pid)) return;
            if (row.pid == pid) d.own_ko[row.mid] = std::string(row.winner);
            if (row.mid == tournament::FINAL_ID) champions[row.pid] = std::string(row.winner);
            const auto w = actual.find(row.mid);
            if (w != actual.end() && w->second == row.winner) ++d.ko_hits[row.mid];
        });
        snapshot = storage::get_setting_val(db, "prev_scores");
    }

    for (const auto& [grp, results] : pool->inputs.results) {
        const GroupScores* mine = find_in(d.own_preds, grp);
        if (!mine) continue;
        for (const auto& [idx, result] : results) {
            const Score* pred = find_in(*mine, idx);
            if (!pred || !result.complete()) continue;
            const Outcome o = scoring::match_outcome(*pred, result);
            if (o == Outcome::Exact) ++d.exact;
            if (o == Outcome::Winner) ++d.correct_w;
        }
    }
    if (const auto* f = find_in(d.own_ko, tournament::FINAL_ID)) d.final_pred = *f;
    d.champ_sorted = champion_tally(pool->board, champions);
    d.consensus = consensus_records(*pool, tallies, d.own_preds);
    d.rank_changes = rank_changes(pool->board, snapshot);
    d.pool = std::move(pool);
    d.earned = earned_badges(d);
    return d;
}

std::optional<DashboardData> get_dashboard_data(long long pid) {
    auto db = storage::get_db();
    return get_dashboard_data(scoring::compute_pool_state(db), pid);
}

std::vector<KoConsensus> ko_consensus(const DashboardData& d, const KoMap& results, const Best3Picks& picks) {
    const auto pairings = tournament::ko_pairings(d.pool->inputs.rankings, picks, d.pool->inputs.winners);
    const auto lookup = tournament::_build_ko_lookup(d.pool->inputs.rankings, picks, d.pool->inputs.winners);
    std::vector<KoConsensus> out;
    for (const int mid : tournament::ko_match_ids()) {
        const KoRecord* r = find_in(results, mid);
        if (!r || r->winner.empty()) continue;
        KoConsensus c;
        c.mid = mid;
        c.round = tournament::round_of(mid);
        // The first pair in building order that the finished lookup still maps to this match.
        c.match = "? " + std::string(EN_DASH) + " ?";
        for (const auto& p : pairings) {
            const auto it = lookup.find({p.first, p.second});
            if (it != lookup.end() && it->second == mid) {
                c.match = p.first + " " + std::string(EN_DASH) + " " + p.second;
                break;
            }
        }
        const auto goals = [](const std::optional<int>& g) { return g ? std::to_string(*g) : std::string("?"); };
        c.score = goals(r->h) + std::string(EN_DASH) + goals(r->a);
        if (!r->pen.empty()) c.score += " (" + r->pen + " pen.)";
        const int hits = d.ko_hits.count(mid) ? d.ko_hits.at(mid) : 0;
        c.pct = d.n_total ? int(double(hits) / d.n_total * 100) : 0;
        const auto* mine = find_in(d.own_ko, mid);
        c.own = mine && *mine == r->winner;
        out.push_back(std::move(c));
    }
    return out;
}

}  // namespace kp::pages
