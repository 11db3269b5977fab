// The personal dashboard's figures: the pool's comparisons, counted once per change of what they
// follow from and kept with the pool's state, and the participant's own marks on them.
#pragma once
#include <array>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "scoring/pool.hpp"
#include "tournament/types.hpp"

namespace kp::pages {

using Member = scoring::PoolPredictions::Member;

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

// The pool's predictions of one decided knock-out match.
struct KoConsensus {
    int mid = 0;
    std::string round;  // round_of(mid)
    std::string match;  // "Nederland – Japan", "? – ?" when the real bracket does not know the pair
    std::string score;  // "2–1", "?–?", with " (Japan pen.)" after a shoot-out
    int pct = 0;        // of all approved participants, truncated
    std::string winner;
    bool own = false;   // the participant picked the winner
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

// The pool's side of the knock-out rounds: the champion tally in leaderboard order, and per
// decided match how many picked its winner.
struct KnockoutFigures {
    std::vector<std::pair<std::string, int>> champ_sorted;
    std::map<int, int> hits;             // knock-out match id -> approved participants with its winner
    std::vector<KoConsensus> consensus;  // in bracket order, `own` unset
};

// A member's complete prediction of a group match; null without one.
const Score* group_pred(const Member& m, const std::string& grp, int idx);

// Every member's predictions by participant id.
using MemberIndex = std::unordered_map<long long, std::shared_ptr<const Member>>;

struct DashboardData {
    std::shared_ptr<const scoring::PoolState> pool;  // board, results and points table
    const scoring::LeaderboardEntry* own = nullptr;  // the participant's row of pool->board
    std::shared_ptr<const Member> mine;              // the participant's own predictions
    std::shared_ptr<const MemberIndex> members;
    int n_total = 0;
    int exact = 0, correct_w = 0;
    std::string final_pred;
    std::vector<ConsensusRecord> consensus;  // the pool's, with the own marks
    std::shared_ptr<const KnockoutFigures> knockout;
    std::shared_ptr<const std::vector<RankChange>> rank_changes;  // in board order; empty without a snapshot
    std::array<bool, BADGES.size()> earned{};

    const std::vector<scoring::LeaderboardEntry>& board() const { return pool->board; }
    const std::vector<std::pair<std::string, int>>& champ_sorted() const { return knockout->champ_sorted; }
    const Score* own_pred(const std::string& grp, int idx) const { return group_pred(*mine, grp, idx); }
    // Another member's predictions; null when they are not on the board.
    const Member* member(long long pid) const;
};

// Nothing when the participant is not on the leaderboard. The pool's figures come with `pool`;
// per call only the participant's own marks and the standings snapshot are read.
std::optional<DashboardData> get_dashboard_data(std::shared_ptr<const scoring::PoolState> pool, long long pid);
// The same on a freshly computed pool state.
std::optional<DashboardData> get_dashboard_data(long long pid);

// The badge rules, in BADGES order, on the data's figures and own predictions.
std::array<bool, BADGES.size()> earned_badges(const DashboardData& d);

// Rank movements since the snapshot text (prev_scores); empty when it cannot be read.
std::vector<RankChange> rank_changes(const std::vector<scoring::LeaderboardEntry>& board, const std::string& snapshot);

// Every knock-out match with a winner, in bracket order, with the participant's own mark.
std::vector<KoConsensus> ko_consensus(const DashboardData& d);

}  // namespace kp::pages
