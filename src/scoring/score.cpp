// Scores are never stored: every call reads predictions and results afresh. The leaderboard reads
// each prediction table in one pass for the whole pool (not per participant), applying the same
// per-prediction rules as score_predictions through ScoreBasis, so both give identical totals.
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

// Walks the stored results rather than the predictions, so a prediction for a match without a
// result adds nothing, and a result the participant did not predict is skipped. It reads no
// database, so the same two arguments give the same total.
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
        // Positions in an unfinished group can still change, so its ranking earns nothing yet even
        // when one is stored.
        if (!group_complete(shared.results, grp)) continue;
        const auto own = preds.rankings.find(grp);
        if (own == preds.rankings.end()) continue;
        // Stops at the shortest of four places, the actual ranking and the predicted one, so a
        // partly filled ranking is scored as far as it goes without reading past its end.
        for (size_t pos = 0; pos < 4 && pos < actual.size() && pos < own->second.size(); ++pos)
            total += position_points(int(pos), own->second[pos], actual[pos], shared.pts);
    }
    for (const auto& [mid, winner] : shared.winners) {
        if (mid < tournament::FIRST_KO || mid > tournament::LAST_KO) continue;  // no match of the bracket
        const auto own = preds.winners.find(mid);
        if (own != preds.winners.end()) total += ko_points(mid, own->second, winner, shared.pts);
    }
    // Comes on top of the loop above: that one pays for a right winner of the final, this looks at
    // the predicted champion against all the knock-out winners.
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

// Turns the maps into arrays indexed by slot, so that scoring a prediction needs no map lookup.
// The basis copies what it needs and keeps no reference to the inputs. Group g here must be the
// same group that match_slot derives from the letter, or results would be scored against another
// group's predictions.
ScoreBasis::ScoreBasis(const SharedInputs& in) {
    const auto pts = [&](const std::string& key) {
        const auto it = in.pts.find(key);
        return it == in.pts.end() ? 0 : it->second;
    };
    exact_pts_ = pts("exact_score");
    winner_pts_ = pts("correct_winner");
    for (size_t pos = 0; pos < position_pts_.size(); ++pos) position_pts_[pos] = pts("group_" + std::to_string(pos + 1));
    int open = 0;
    const auto& letters = tournament::group_letters();
    for (size_t g = 0; g < letters.size(); ++g) {
        // One lasting empty map lets the reference below bind to either case without copying a
        // group's scores.
        static const GroupScores none;
        const auto found = in.results.find(letters[g]);
        const GroupScores& matches = found == in.results.end() ? none : found->second;
        for (int idx = 0; idx < tournament::MATCHES_PER_GROUP; ++idx) {
            const auto m = matches.find(idx);
            if (m == matches.end()) {
                ++open;  // no result stored yet
                continue;
            }
            // With g = 1 and idx = 2 the slot is MATCHES_PER_GROUP + 2, the number match_slot
            // gives for group B, match 2. A stored result that is not complete leaves the flag
            // false, and add_match then ignores the slot.
            Result& r = results_[g * tournament::MATCHES_PER_GROUP + size_t(idx)];
            r.complete = m->second.complete();
            if (r.complete) {
                r.home = *m->second.home;
                r.away = *m->second.away;
                played_.push_back(int(g) * tournament::MATCHES_PER_GROUP + idx);
            }
        }
        // The qualified name is needed: inside the class, the member group_complete(int) hides the
        // free function.
        complete_[g] = scoring::group_complete(in.results, letters[g]);
        if (complete_[g]) complete_groups_.push_back(int(g));
        // Filled for unfinished groups too. add_position does not check completeness, so callers
        // must first ask group_complete or go through complete_groups.
        const auto ranking = in.rankings.find(letters[g]);
        if (ranking != in.rankings.end()) ranking_[g] = ranking->second;
    }
    open_pts_ = open * in.pts.at("exact_score");
    for (int mid = tournament::FIRST_KO; mid <= tournament::LAST_KO; ++mid) {
        Ko& k = ko_[size_t(mid - tournament::FIRST_KO)];
        k.points = round_points(mid, in.pts);
        const auto w = in.winners.find(mid);
        // A stored winner is what makes a match played. Until then add_ko counts its points as
        // reachable instead of earned.
        k.played = w != in.winners.end();
        if (k.played) k.winner = w->second;
    }
    // finalist_bonus, laid out: a champion that is a semi-final's winner but not the final's.
    const auto final_winner = in.winners.find(tournament::FINAL_ID);
    if (pts("bonus_finalist_enabled") != 0 && pts("bonus_finalist_pts") > 0 && final_winner != in.winners.end()) {
        bonus_pts_ = pts("bonus_finalist_pts");
        for (const auto& semi : tournament::SF) {
            const auto w = in.winners.find(semi.id);
            // If A and B won the semi-finals and A the final, only B is listed: a predicted
            // champion B gets the bonus, while A is paid through the final's own points.
            if (w != in.winners.end() && w->second != final_winner->second) bonus_teams_.push_back(w->second);
        }
    }
}

namespace {

// Approved participants of the pool, with a lookup from id to position.
struct BoardRows {
    std::vector<LeaderboardEntry> entries;
    std::unordered_map<long long, size_t> index;
    std::optional<long long> last_id;
    // Points into entries, so entries must not grow or be reordered while lookups are still being
    // made.
    LeaderboardEntry* last = nullptr;

    explicit BoardRows(storage::Db& db) {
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
        // An empty last_id equals no id, so the first call always searches. A miss is remembered
        // as null too, which spares repeated searches for the rows of someone not on the board.
        if (id == last_id) return last;
        const auto it = index.find(id);
        last_id = id;
        last = it == index.end() ? nullptr : &entries[it->second];
        return last;
    }
};

}  // namespace

// The id settles what is otherwise equal, so the order does not depend on how the rows were read.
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

// Three passes add points to the entries in place, then finish, sorting and ranking follow in that
// order. Sorting moves the entries, after which the lookup's positions no longer hold.
std::vector<LeaderboardEntry> get_leaderboard(storage::Db& db, const SharedInputs& in) {
    const ScoreBasis basis(in);
    BoardRows pool(db);
    if (!pool.entries.empty()) {
        storage::visit_match_preds(db, [&](const storage::MatchPredRow& row) {
            LeaderboardEntry* e = pool.find(row.pid);
            if (!e) return;
            // Counted before the slot is checked, so a row that names no match still counts as
            // filled in but earns no points.
            ++e->match_done;
            const int slot = ScoreBasis::match_slot(row.grp, row.idx);
            if (slot >= 0) basis.add_match(slot, row.score, *e);
        });
        // Positions count only in complete groups.
        if (basis.any_group_complete())
            storage::visit_group_preds(db, [&](const storage::GroupPredRow& row) {
                const auto g = tournament::group_index(row.grp);
                if (!g || !basis.group_complete(*g)) return;
                LeaderboardEntry* e = pool.find(row.pid);
                if (!e) return;
                for (size_t pos = 0; pos < row.positions.size(); ++pos) basis.add_position(*g, pos, row.positions[pos], *e);
            });
        storage::visit_ko_preds(db, [&](const storage::KoPredRow& row) {
            LeaderboardEntry* e = pool.find(row.pid);
            if (!e) return;
            ++e->ko_done;
            // An empty winner must stop here: add_ko would otherwise add the points of an unplayed
            // match to the reachable maximum.
            if (row.winner.empty() || row.mid < tournament::FIRST_KO || row.mid > tournament::LAST_KO) return;
            basis.add_ko(row.mid - tournament::FIRST_KO, row.winner, *e);
            // A predicted winner of the final is scored twice over, as a knock-out pick and as a
            // champion for the finalist bonus.
            if (row.mid == tournament::FINAL_ID) basis.add_champion(row.winner, *e);
        });
    }
    auto& entries = pool.entries;
    // Needs the final score, since the maximum builds on it: 20 points earned, 8 from open
    // knock-out picks and 15 from open group matches give 43.
    for (auto& e : entries) basis.finish(e);
    std::sort(entries.begin(), entries.end(), ranks_before);
    // Ranks run on without gaps or shared places, also between entries with equal scores.
    for (size_t i = 0; i < entries.size(); ++i) entries[i].rank = int(i) + 1;
    // entries is a reference to a member, so without the move the whole vector would be copied.
    return std::move(entries);
}

int prize_places(const Prizes& p) {
    // Tests from the last place down, so a third prize gives 3 even when the second percentage is
    // 0.
    if (p.pct_3e > 0) return 3;
    if (p.pct_2e > 0) return 2;
    return p.pct_1e > 0 ? 1 : 0;
}

// The remainder decides the rounding. 50 at 25% is 1250, so q = 12 and r = 50, and the even 12
// stays; 30 at 45% is 1350, so 13 is odd and becomes 14.
long long prize_amount(long long pot, long long pct) {
    const long long x = pot * pct;
    long long q = x / 100, r = x % 100;
    // C++ division truncates toward zero. For -50 it gives q = 0 and r = -50, which becomes q = -1
    // and r = 50; the odd q then rounds up to 0.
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
    const auto members = storage::approved_members(db);
    return get_prizes(db, int(members.size()),
                      int(std::count_if(members.begin(), members.end(), [](const storage::Member& m) { return m.paid; })));
}

Prizes get_prizes(storage::Db& db, int n_total, int n_paid) {
    const auto stored = storage::get_setting_vals(db, {"inleg", "pct_1e", "pct_2e", "pct_3e", "pct_schutter", "pct_troost"});
    const auto setting = [&](const char* key, long long absent) {
        const auto it = stored.find(key);
        // A setting that is missing and one that does not parse as a number both end in the
        // default.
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
    p.n_total = n_total;
    p.n_paid = n_paid;
    // The pot counts every approved participant, paid or not; n_paid does not enter into any
    // amount.
    p.pot = p.n_total * p.inleg;
    p.prijs_1e = prize_amount(p.pot, p.pct_1e);
    p.prijs_2e = prize_amount(p.pot, p.pct_2e);
    p.prijs_3e = prize_amount(p.pot, p.pct_3e);
    p.prijs_schutter = prize_amount(p.pot, p.pct_schutter);
    p.prijs_troost = prize_amount(p.pot, p.pct_troost);
    return p;
}

bool exact_before(const ExactEntry& a, const ExactEntry& b) {
    if (a.exact != b.exact) return a.exact > b.exact;
    if (a.name != b.name) return a.name < b.name;
    return a.id < b.id;
}

// Takes the board in any order, since it sorts its own copies and gives them ranks separate from
// the leaderboard's.
std::vector<ExactEntry> exact_scores_ranking(const std::vector<LeaderboardEntry>& board) {
    std::vector<ExactEntry> out;
    out.reserve(board.size());
    for (const auto& e : board) out.push_back(ExactEntry{e.id, e.name, e.exact, 0});
    std::sort(out.begin(), out.end(), exact_before);
    for (size_t i = 0; i < out.size(); ++i) out[i].rank = int(i) + 1;
    return out;
}

std::vector<ExactEntry> get_exact_scores_ranking() { return exact_scores_ranking(get_leaderboard()); }

}  // namespace kp::scoring
