// Scores are never stored: every call reads predictions and results afresh. The leaderboard reads
// each prediction table in one pass for the whole pool (not per participant), applying the same
// per-prediction rules as score_predictions, so both give identical totals.
#include "scoring/score.hpp"

#include <algorithm>
#include <array>
#include <unordered_map>

#include "storage/db.hpp"
#include "storage/participants.hpp"
#include "storage/predictions.hpp"
#include "storage/settings.hpp"
#include "tournament/tournament.hpp"
#include "util/text.hpp"

namespace kp::scoring {

SharedInputs read_shared_inputs() {
    auto db = storage::get_db();
    return read_shared_inputs(db);
}

SharedInputs read_shared_inputs(storage::Db& db) {
    return SharedInputs{storage::get_match_results(db), storage::get_group_results(db),
                        storage::ko_results_winners(db), get_pts(db)};
}

long long score_predictions(const Predictions& preds, const SharedInputs& shared) {
    long long total = 0;
    for (const auto& [grp, results] : shared.results) {
        const auto own = preds.matches.find(grp);
        if (own == preds.matches.end()) continue;
        for (const auto& [idx, result] : results) {
            const auto pred = own->second.find(idx);
            if (pred != own->second.end()) total += match_points(pred->second, result, shared.pts);
        }
    }
    for (const auto& [grp, actual] : shared.rankings) {
        if (!group_complete(shared.results, grp)) continue;
        const auto own = preds.rankings.find(grp);
        if (own == preds.rankings.end()) continue;
        for (size_t pos = 0; pos < 4 && pos < actual.size() && pos < own->second.size(); ++pos)
            total += position_points(int(pos), own->second[pos], actual[pos], shared.pts);
    }
    for (const auto& [mid, winner] : shared.winners) {
        const auto own = preds.winners.find(mid);
        if (own != preds.winners.end()) total += ko_points(mid, own->second, winner, shared.pts);
    }
    const auto champion = preds.winners.find(tournament::FINAL_ID);
    if (champion != preds.winners.end()) total += finalist_bonus(champion->second, shared.winners, shared.pts);
    return total;
}

long long calc_score(long long pid, const std::optional<SharedInputs>& shared) {
    auto db = storage::get_db();
    const Predictions preds{storage::get_match_preds(db, pid), storage::get_group_preds(db, pid),
                            storage::ko_preds_winners(db, pid)};
    return score_predictions(preds, shared ? *shared : read_shared_inputs(db));
}

namespace {

constexpr int NO_GROUP = -1;

int group_of(std::string_view grp) { return tournament::group_index(grp).value_or(NO_GROUP); }

// The actual results laid out for row-at-a-time lookups.
struct ResultGrid {
    std::array<std::array<std::optional<Score>, tournament::MATCHES_PER_GROUP>, tournament::NUM_GROUPS> scores{};
    std::array<bool, tournament::NUM_GROUPS> complete{};
    std::array<Ranking, tournament::NUM_GROUPS> ranking{};

    explicit ResultGrid(const SharedInputs& in) {
        for (const auto& [grp, matches] : in.results) {
            const int g = group_of(grp);
            if (g == NO_GROUP) continue;
            for (const auto& [idx, s] : matches)
                if (idx >= 0 && idx < tournament::MATCHES_PER_GROUP) scores[g][idx] = s;
            complete[g] = group_complete(in.results, grp);
        }
        for (const auto& [grp, r] : in.rankings) {
            const int g = group_of(grp);
            if (g != NO_GROUP) ranking[g] = r;
        }
    }

    const Score* result(std::string_view grp, int idx) const {
        const int g = group_of(grp);
        if (g == NO_GROUP || idx < 0 || idx >= tournament::MATCHES_PER_GROUP || !scores[g][idx]) return nullptr;
        return &*scores[g][idx];
    }
};

// Approved participants of the pool, with a lookup from id to position.
struct Pool {
    std::vector<LeaderboardEntry> entries;
    std::unordered_map<long long, size_t> index;
    long long last_id = -1;
    LeaderboardEntry* last = nullptr;

    explicit Pool(storage::Db& db) {
        for (auto& m : storage::approved_members(db)) {
            LeaderboardEntry e;
            e.id = m.id;
            e.name = std::move(m.name);
            entries.push_back(std::move(e));
        }
        index.reserve(entries.size());
        for (size_t i = 0; i < entries.size(); ++i) index[entries[i].id] = i;
    }

    // Rows of one table arrive grouped by participant, so the last lookup is usually the answer.
    LeaderboardEntry* find(long long id) {
        if (id == last_id) return last;
        const auto it = index.find(id);
        last_id = id;
        last = it == index.end() ? nullptr : &entries[it->second];
        return last;
    }
};

// Adds the group-match points and exact-score counts of every approved participant.
void add_match_points(storage::Db& db, Pool& pool, const ResultGrid& grid, const PointsTable& pts) {
    storage::visit_match_preds(db, [&](const storage::MatchPredRow& row) {
        LeaderboardEntry* e = pool.find(row.pid);
        if (!e) return;
        ++e->match_done;
        const Score* result = grid.result(row.grp, row.idx);
        if (!result) return;
        const Outcome o = match_outcome(row.score, *result);
        e->score += outcome_points(o, pts);
        if (o == Outcome::Exact) ++e->exact;
    });
}

void add_position_points(storage::Db& db, Pool& pool, const ResultGrid& grid, const PointsTable& pts) {
    if (std::none_of(grid.complete.begin(), grid.complete.end(), [](bool c) { return c; })) return;
    storage::visit_group_preds(db, [&](const storage::GroupPredRow& row) {
        const int g = group_of(row.grp);
        if (g == NO_GROUP || !grid.complete[g]) return;
        LeaderboardEntry* e = pool.find(row.pid);
        if (!e) return;
        const Ranking& actual = grid.ranking[g];
        for (size_t pos = 0; pos < row.positions.size() && pos < actual.size(); ++pos)
            e->score += position_points(int(pos), row.positions[pos], actual[pos], pts);
    });
}

void add_ko_points(storage::Db& db, Pool& pool, const SharedInputs& in) {
    std::unordered_map<long long, std::string> champions;
    storage::visit_ko_preds(db, [&](const storage::KoPredRow& row) {
        LeaderboardEntry* e = pool.find(row.pid);
        if (!e) return;
        ++e->ko_done;
        if (row.winner.empty()) return;
        const auto actual = in.winners.find(row.mid);
        if (actual == in.winners.end()) e->max_possible += round_points(row.mid, in.pts);
        else e->score += ko_points(row.mid, row.winner, actual->second, in.pts);
        if (row.mid == tournament::FINAL_ID) champions[e->id] = std::string(row.winner);
    });
    for (auto& e : pool.entries) {
        const auto c = champions.find(e.id);
        if (c != champions.end()) e.score += finalist_bonus(c->second, in.winners, in.pts);
    }
}

int open_group_matches(const ScoresByGroup& results) {
    int open = 0;
    for (const auto& grp : tournament::group_letters())
        for (int i = 0; i < tournament::MATCHES_PER_GROUP; ++i) {
            const auto g = results.find(grp);
            if (g == results.end() || !g->second.count(i)) ++open;
        }
    return open;
}

}  // namespace

bool ranks_before(const LeaderboardEntry& a, const LeaderboardEntry& b) {
    if (a.score != b.score) return a.score > b.score;
    if (a.exact != b.exact) return a.exact > b.exact;
    if (a.name != b.name) return a.name < b.name;
    return a.id < b.id;
}

std::vector<LeaderboardEntry> get_leaderboard() {
    auto db = storage::get_db();
    return get_leaderboard(db, read_shared_inputs(db));
}

std::vector<LeaderboardEntry> get_leaderboard(storage::Db& db, const SharedInputs& in) {
    const ResultGrid grid(in);
    Pool pool(db);
    if (!pool.entries.empty()) {
        add_match_points(db, pool, grid, in.pts);
        add_position_points(db, pool, grid, in.pts);
        add_ko_points(db, pool, in);
    }
    const long long open = open_group_matches(in.results) * in.pts.at("exact_score");
    auto& entries = pool.entries;
    for (auto& e : entries) e.max_possible += e.score + open;
    std::sort(entries.begin(), entries.end(), ranks_before);
    for (size_t i = 0; i < entries.size(); ++i) entries[i].rank = int(i) + 1;
    return std::move(entries);
}

int prize_places(const Prizes& p) {
    if (p.pct_3e > 0) return 3;
    if (p.pct_2e > 0) return 2;
    return p.pct_1e > 0 ? 1 : 0;
}

long long prize_amount(long long pot, long long pct) {
    const long long x = pot * pct;
    long long q = x / 100, r = x % 100;
    if (r < 0) {  // floor division, so the remainder is 0..99
        q -= 1;
        r += 100;
    }
    if (r > 50 || (r == 50 && (q % 2 != 0))) ++q;
    return q;
}

Prizes get_prizes() {
    auto db = storage::get_db();
    return get_prizes(db);
}

Prizes get_prizes(storage::Db& db) {
    const auto stored = storage::get_setting_vals(db, {"inleg", "pct_1e", "pct_2e", "pct_3e", "pct_schutter", "pct_troost"});
    const auto setting = [&](const char* key, long long absent) {
        const auto it = stored.find(key);
        const auto v = it == stored.end() ? std::nullopt : text::parse_int(it->second);
        return v ? *v : absent;
    };
    Prizes p;
    p.inleg = setting("inleg", 10);
    p.pct_1e = setting("pct_1e", 0);
    p.pct_2e = setting("pct_2e", 0);
    p.pct_3e = setting("pct_3e", 0);
    p.pct_schutter = setting("pct_schutter", 0);
    p.pct_troost = setting("pct_troost", 0);
    const auto members = storage::approved_members(db);
    p.n_total = int(members.size());
    p.n_paid = int(std::count_if(members.begin(), members.end(), [](const storage::Member& m) { return m.paid; }));
    p.pot = p.n_total * p.inleg;
    p.prijs_1e = prize_amount(p.pot, p.pct_1e);
    p.prijs_2e = prize_amount(p.pot, p.pct_2e);
    p.prijs_3e = prize_amount(p.pot, p.pct_3e);
    p.prijs_schutter = prize_amount(p.pot, p.pct_schutter);
    p.prijs_troost = prize_amount(p.pot, p.pct_troost);
    return p;
}

std::vector<ExactEntry> exact_scores_ranking(const std::vector<LeaderboardEntry>& board) {
    std::vector<ExactEntry> out;
    for (const auto& e : board) out.push_back(ExactEntry{e.id, e.name, e.exact, 0});
    std::sort(out.begin(), out.end(), [](const ExactEntry& a, const ExactEntry& b) {
        if (a.exact != b.exact) return a.exact > b.exact;
        if (a.name != b.name) return a.name < b.name;
        return a.id < b.id;
    });
    for (size_t i = 0; i < out.size(); ++i) out[i].rank = int(i) + 1;
    return out;
}

std::vector<ExactEntry> get_exact_scores_ranking() { return exact_scores_ranking(get_leaderboard()); }

}  // namespace kp::scoring
