// Pieces the public pages share: score and rank texts, the best shooter, the standings snapshot.
#pragma once
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "scoring/score.hpp"
#include "scoring/visibility.hpp"
#include "tournament/types.hpp"

namespace kp::pages {

inline constexpr std::string_view EN_DASH = "–";
inline constexpr std::string_view EM_DASH = "—";

using kp::score_text;

// "🥇", "🥈", "🥉" for ranks 1 to 3, else empty.
std::string medal(int rank);

// The head of the exact-score ranking when it has at least one exact score. The leaderboard
// carries the same counts, so the pages that already hold it need no second pass.
const scoring::LeaderboardEntry* best_shooter(const std::vector<scoring::LeaderboardEntry>& board);

// What a page shows in place of predictions that are still secret: "🔒 Zichtbaar na de deadline
// (11 Jun 20:00)", with the stage's deadline.
std::string secret_notice(scoring::Stage stage);
// The notice as a block in place of a section or a card's body, with an optional line under it
// (how many predictions there are, which stays visible).
std::string secret_block(scoring::Stage stage, const std::string& count = "");

// One member of the standings snapshot (settings key prev_scores), in stored order.
struct SnapshotMember {
    long long id;
    double score;
};
// The snapshot as written by the home page; absent when empty or not an object of id -> number.
std::optional<std::vector<SnapshotMember>> parse_snapshot(const std::string& text);
// Previous rank by id: members sorted by score, highest first, equal scores in stored order.
std::map<long long, int> previous_ranks(const std::vector<SnapshotMember>& members);
// {"1": 5, "2": 3}: ids in leaderboard order.
std::string snapshot_text(const std::vector<scoring::LeaderboardEntry>& board);

}  // namespace kp::pages
