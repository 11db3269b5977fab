/*
 * Turns predictions and results into points. The table is built from the stored settings over the
 * defaults, and each rule then looks up its value by key, with a missing key worth 0. The rules
 * are pure functions of their arguments, so callers can read the table once and apply it to many
 * predictions.
 */
#include "scoring/points.hpp"

#include "storage/db.hpp"
#include "storage/settings.hpp"
#include "tournament/tournament.hpp"
#include "util/text.hpp"

namespace kp::scoring {

// Walks the defaults rather than the rows, so the result has exactly the default keys and a stored
// row with another key is ignored.
PointsTable pts_from_settings(const std::map<std::string, std::string>& rows) {
    PointsTable pts;
    for (const auto& [key, def] : storage::DEFAULT_PTS()) {
        const auto it = rows.find(key);
        const auto v = it == rows.end() ? std::nullopt : text::parse_int(it->second);
        pts[key] = v ? *v : def;
    }
    return pts;
}

PointsTable get_pts() {
    auto db = storage::get_db();
    return get_pts(db);
}

PointsTable get_pts(storage::Db& db) {
    static const std::vector<std::string> keys = [] {
        std::vector<std::string> out;
        for (const auto& [key, def] : storage::DEFAULT_PTS()) out.push_back(key);
        return out;
    }();
    return pts_from_settings(storage::get_setting_vals(db, keys));
}

namespace {
long long at(const PointsTable& pts, const std::string& key) {
    const auto it = pts.find(key);
    return it == pts.end() ? 0 : it->second;
}
// Gives 1, 0 or -1, which reduces a goal difference to home win, draw or away win.
int sign(int x) { return (x > 0) - (x < 0); }
}  // namespace

// For a result of 2-1, a prediction of 3-0 is Winner because both differences are positive, and
// 1-1 is None. Completeness is checked first because the goals are dereferenced after it.
Outcome match_outcome(const Score& pred, const Score& result) {
    if (!pred.complete() || !result.complete()) return Outcome::None;
    if (*pred.home == *result.home && *pred.away == *result.away) return Outcome::Exact;
    if (sign(*pred.home - *pred.away) == sign(*result.home - *result.away)) return Outcome::Winner;
    return Outcome::None;
}

long long outcome_points(Outcome o, const PointsTable& pts) {
    switch (o) {
        case Outcome::Exact: return at(pts, "exact_score");
        case Outcome::Winner: return at(pts, "correct_winner");
        case Outcome::None: break;
    }
    return 0;
}

long long position_points(int pos, std::string_view predicted, std::string_view actual,
                          const PointsTable& pts) {
    // Indexed by pos, which the range check below keeps within 0 to 3.
    static const std::string keys[4] = {"group_1", "group_2", "group_3", "group_4"};
    if (pos < 0 || pos > 3 || actual.empty() || predicted != actual) return 0;
    return at(pts, keys[pos]);
}

long long round_points(int mid, const PointsTable& pts) { return at(pts, tournament::round_of(mid)); }

long long ko_points(int mid, std::string_view predicted, std::string_view actual, const PointsTable& pts) {
    // Without the empty check, a missing pick would equal a missing winner and score.
    if (predicted.empty() || predicted != actual) return 0;
    return round_points(mid, pts);
}

long long finalist_bonus(const std::string& champion, const WinnerMap& actual, const PointsTable& pts) {
    if (at(pts, "bonus_finalist_enabled") == 0 || at(pts, "bonus_finalist_pts") <= 0) return 0;
    const auto final_winner = actual.find(tournament::FINAL_ID);
    if (champion.empty() || final_winner == actual.end() || final_winner->second == champion) return 0;
    // The winner of a semi-final is a finalist, so the pick is sought among those winners.
    for (const auto& semi : tournament::SF) {
        const auto w = actual.find(semi.id);
        if (w != actual.end() && w->second == champion) return at(pts, "bonus_finalist_pts");
    }
    return 0;
}

bool group_complete(const ScoresByGroup& results, const std::string& grp) {
    const auto it = results.find(grp);
    if (it == results.end()) return false;
    // Looks for each index instead of comparing sizes, so an entry with a stray index cannot stand
    // in for a missing match.
    for (int i = 0; i < tournament::MATCHES_PER_GROUP; ++i)
        if (!it->second.count(i)) return false;
    return true;
}

}  // namespace kp::scoring
