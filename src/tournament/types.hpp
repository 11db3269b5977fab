// Value types shared by the tournament model, storage and scoring.
#pragma once
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kp {

// A score; either side may be absent (a half-filled prediction), which counts as not played.
struct Score {
    std::optional<int> home, away;
    bool complete() const { return home.has_value() && away.has_value(); }
    bool operator==(const Score&) const = default;
};

// The most goals one side can have in a stored score, from any source: what the entry boxes hold.
inline constexpr int MAX_GOALS = 30;

// "2–1"; "?–?" when a side is missing. The schedule page passes the em dash.
inline std::string score_text(const Score& s, std::string_view dash = "–") {
    if (!s.complete()) return "?" + std::string(dash) + "?";
    return std::to_string(*s.home) + std::string(dash) + std::to_string(*s.away);
}

using GroupScores = std::map<int, Score>;                  // match index 0..5 -> score
using ScoresByGroup = std::map<std::string, GroupScores>;  // group letter -> scores
using Ranking = std::vector<std::string>;                  // canonical names, position 1 first
using RankingMap = std::map<std::string, Ranking>;         // group letter -> ranking

// A knock-out prediction or result: goals of the first and second slot, shoot-out winner,
// team that goes through (empty when none is stored).
struct KoRecord {
    std::optional<int> h, a;
    std::string pen;
    std::string winner;
    bool operator==(const KoRecord&) const = default;
};
using KoMap = std::map<int, KoRecord>;          // match id -> record

// "1–1, pen. Brazilië → Brazilië"; "?–?" for goals not stored, no arrow without a winner.
inline std::string ko_record_text(const KoRecord& r) {
    std::string out = score_text(Score{r.h, r.a});
    if (!r.pen.empty()) out += ", pen. " + r.pen;
    if (!r.winner.empty()) out += " → " + r.winner;
    return out;
}
using WinnerMap = std::map<int, std::string>;   // match id -> winner (non-empty)
using Best3Picks = std::map<int, std::string>;  // best-third slot match id -> team

}  // namespace kp
