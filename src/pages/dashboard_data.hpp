// The personal dashboard's figures: the participant's own counts and the pool's comparisons, from
// the kept leaderboard and one read of everybody's predictions.
#pragma once
#include <array>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "scoring/pool.hpp"
#include "tournament/types.hpp"

namespace kp::pages {

// How the pool predicted one played group match.
struct ConsensusRecord {
    std::string grp;
    int idx = 0;
    std::string match;  // "Mexico – Zuid-Afrika", canonical names
    std::string score;  // the result, "2–1"
    int pct = 0;        // share of the predictions with the result's outcome, truncated
    bool own = false;   // the participant's own prediction has the right outcome
    int predicted = 0, right = 0;
};

struct RankChange {
    long long id = 0;
    std::string name;
    int rank = 0;
    long long score = 0;
    int change = 0;          // previous rank - current rank: positive means climbed
    long long pts_gained = 0;
};

struct Badge {
    const char* key;
    const char* icon;
    const char* name;
    const char* description;
};
inline constexpr std::array<Badge, 6> BADGES{{
    {"sniper", "🎯", "Sniper", "Voorspel 5 exacte scores"},
    {"streak3", "🔥", "Streak", "3 wedstrijden op rij goed"},
    {"topscorer", "👑", "Top scorer", "Sta op #1 in de tussenstand"},
    {"perfectgrp", "🌟", "Perfecte groep", "Alle 4 posities in een groep goed"},
    {"underdog", "😤", "Underdog", "5 keer de outsider goed geraden"},
    {"kampioen", "🏆", "Kampioen", "Juiste wereldkampioen voorspeld"},
}};

struct DashboardData {
    std::shared_ptr<const scoring::PoolState> pool;  // board, results and points table
    const scoring::LeaderboardEntry* own = nullptr;  // the participant's row of pool->board
    int n_total = 0;
    int exact = 0, correct_w = 0;
    std::string final_pred;
    std::vector<std::pair<std::string, int>> champ_sorted;
    std::vector<ConsensusRecord> consensus;
    std::vector<RankChange> rank_changes;
    std::array<bool, BADGES.size()> earned{};

    // The participant's own predictions, which the cards compare.
    ScoresByGroup own_preds;
    RankingMap own_rankings;
    WinnerMap own_ko;
    // Knock-out match id -> approved participants whose predicted winner is the actual winner.
    std::map<int, int> ko_hits;

    const std::vector<scoring::LeaderboardEntry>& board() const { return pool->board; }
};

// Nothing when the participant is not on the leaderboard. The leaderboard comes from `pool`;
// everybody's predictions are read once, in one transaction.
std::optional<DashboardData> get_dashboard_data(std::shared_ptr<const scoring::PoolState> pool, long long pid);
// The same on a freshly computed leaderboard.
std::optional<DashboardData> get_dashboard_data(long long pid);

// The badge rules, in BADGES order, on the data's figures and own predictions.
std::array<bool, BADGES.size()> earned_badges(const DashboardData& d);

// Rank movements since the snapshot text (prev_scores); empty when it cannot be read.
std::vector<RankChange> rank_changes(const std::vector<scoring::LeaderboardEntry>& board, const std::string& snapshot);

// The pool's predictions of one decided knock-out match.
struct KoConsensus {
    int mid = 0;
    std::string round;  // round_of(mid)
    std::string match;  // "Nederland – Japan", "? – ?" when the real bracket does not know the pair
    std::string score;  // "2–1", "?–?", with " (Japan pen.)" after a shoot-out
    int pct = 0;        // of all approved participants, truncated
    bool own = false;
};
// Every knock-out match with a winner, in bracket order. `picks`: best-third picks of the real
// bracket (none: best-third slots stay unknown).
std::vector<KoConsensus> ko_consensus(const DashboardData& d, const KoMap& results, const Best3Picks& picks);

}  // namespace kp::pages
