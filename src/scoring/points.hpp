// The points table and the per-prediction rules that every page and the leaderboard share.
#pragma once
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tournament/types.hpp"

namespace kp::storage {
class Db;
}

namespace kp::scoring {

using PointsTable = std::map<std::string, long long>;

// The defaults (storage::DEFAULT_PTS) overlaid with every stored value that reads as a whole number.
PointsTable get_pts();
PointsTable get_pts(storage::Db& db);
// The same from already-read settings rows (key -> text).
PointsTable pts_from_settings(const std::map<std::string, std::string>& rows);

enum class Outcome { None, Winner, Exact };

// Exact score, same outcome (home win, draw, away win), or neither; None when either is incomplete.
Outcome match_outcome(const Score& pred, const Score& result);
long long outcome_points(Outcome o, const PointsTable& pts);
inline long long match_points(const Score& pred, const Score& result, const PointsTable& pts) {
    return outcome_points(match_outcome(pred, result), pts);
}

// Points of `pid`'s name at a 0-based position of a complete group.
long long position_points(int pos, std::string_view predicted, std::string_view actual, const PointsTable& pts);

// Round points when the predicted winner of a match equals the actual winner.
long long ko_points(int mid, std::string_view predicted, std::string_view actual, const PointsTable& pts);
// Points of the round of a match (for the reachable maximum).
long long round_points(int mid, const PointsTable& pts);

// Finalist bonus: champion predicted wrong but the pick reached the final.
long long finalist_bonus(const std::string& predicted_champion, const WinnerMap& actual_winners, const PointsTable& pts);

// Whether all six results of a group are stored (only then group positions score).
bool group_complete(const ScoresByGroup& results, const std::string& grp);

}  // namespace kp::scoring
