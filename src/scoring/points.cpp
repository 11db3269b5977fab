#include "scoring/points.hpp"

#include "storage/db.hpp"
#include "tournament/tournament.hpp"
#include "util/text.hpp"

namespace kp::scoring {

const std::vector<std::pair<std::string, long long>>& DEFAULT_PTS() {
    static const std::vector<std::pair<std::string, long long>> table{
        {"exact_score", 4}, {"correct_winner", 2}, {"group_1", 5}, {"group_2", 4},
        {"group_3", 3},     {"group_4", 2},        {"r32", 8},     {"r16", 13},
        {"qf", 21},         {"sf", 34},            {"final", 55},  {"bonus_finalist_enabled", 0},
        {"bonus_finalist_pts", 25}};
    return table;
}

PointsTable pts_from_settings(const std::map<std::string, std::string>& rows) {
    PointsTable pts;
    for (const auto& [key, def] : DEFAULT_PTS()) {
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

PointsTable get_pts(SQLite::Database& db) {
    SQLite::Statement q(db, "SELECT key, value FROM settings");
    std::map<std::string, std::string> rows;
    while (q.executeStep()) rows[q.getColumn(0).getString()] = q.getColumn(1).getString();
    return pts_from_settings(rows);
}

namespace {
long long at(const PointsTable& pts, const std::string& key) {
    const auto it = pts.find(key);
    return it == pts.end() ? 0 : it->second;
}
int sign(int x) { return (x > 0) - (x < 0); }
}  // namespace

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

long long position_points(int pos, const std::string& predicted, const std::string& actual,
                          const PointsTable& pts) {
    static const std::string keys[4] = {"group_1", "group_2", "group_3", "group_4"};
    if (pos < 0 || pos > 3 || actual.empty() || predicted != actual) return 0;
    return at(pts, keys[pos]);
}

long long round_points(int mid, const PointsTable& pts) { return at(pts, tournament::round_of(mid)); }

long long ko_points(int mid, const std::string& predicted, const std::string& actual, const PointsTable& pts) {
    if (predicted.empty() || predicted != actual) return 0;
    return round_points(mid, pts);
}

long long finalist_bonus(const std::string& champion, const WinnerMap& actual, const PointsTable& pts) {
    if (at(pts, "bonus_finalist_enabled") == 0 || at(pts, "bonus_finalist_pts") <= 0) return 0;
    const auto final_winner = actual.find(tournament::FINAL_ID);
    if (champion.empty() || final_winner == actual.end() || final_winner->second == champion) return 0;
    const auto sf1 = actual.find(101), sf2 = actual.find(102);
    const bool finalist = (sf1 != actual.end() && sf1->second == champion) ||
                          (sf2 != actual.end() && sf2->second == champion);
    return finalist ? at(pts, "bonus_finalist_pts") : 0;
}

bool group_complete(const ScoresByGroup& results, const std::string& grp) {
    const auto it = results.find(grp);
    if (it == results.end()) return false;
    for (int i = 0; i < tournament::MATCHES_PER_GROUP; ++i)
        if (!it->second.count(i)) return false;
    return true;
}

}  // namespace kp::scoring
