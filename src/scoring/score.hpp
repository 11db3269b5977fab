// A participant's total score, and the three rankings of the pool.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "scoring/points.hpp"

namespace kp::scoring {

// What scoring everyone shares, read once per call.
struct SharedInputs {
    ScoresByGroup results;
    RankingMap rankings;
    WinnerMap winners;
    PointsTable pts;
};
SharedInputs read_shared_inputs();
SharedInputs read_shared_inputs(storage::Db& db);

// One participant's predictions.
struct Predictions {
    ScoresByGroup matches;
    RankingMap rankings;
    WinnerMap winners;
};

// The pure sum of the four kinds of points.
long long score_predictions(const Predictions& preds, const SharedInputs& shared);

// Reads the participant's predictions; the shared inputs are read too when not given.
long long calc_score(long long pid, const std::optional<SharedInputs>& shared = std::nullopt);

struct LeaderboardEntry {
    long long id = 0;
    std::string name;
    long long score = 0, max_possible = 0;
    int match_done = 0, ko_done = 0, exact = 0;
    int rank = 0;
};
// The leaderboard's order: higher score, then more exact scores, then name (byte order), then id.
bool ranks_before(const LeaderboardEntry& a, const LeaderboardEntry& b);
// Approved participants, best first, in the order of ranks_before.
std::vector<LeaderboardEntry> get_leaderboard();
// The same inside the caller's block, from shared inputs read in it.
std::vector<LeaderboardEntry> get_leaderboard(storage::Db& db, const SharedInputs& in);

struct Prizes {
    long long inleg = 10;
    int n_paid = 0, n_total = 0;
    long long pot = 0;
    long long pct_1e = 0, pct_2e = 0, pct_3e = 0, pct_schutter = 0, pct_troost = 0;
    long long prijs_1e = 0, prijs_2e = 0, prijs_3e = 0, prijs_schutter = 0, prijs_troost = 0;
};
Prizes get_prizes();
Prizes get_prizes(storage::Db& db);
// Leaderboard places with a prize: up to the last of the first three whose percentage is above 0.
int prize_places(const Prizes& p);
// value * pct / 100 rounded to the nearest whole number, halves to the even neighbour.
long long prize_amount(long long pot, long long pct);

struct ExactEntry {
    long long id = 0;
    std::string name;
    int exact = 0;
    int rank = 0;
};
// Most exact scores first, then name; the counts are the leaderboard's.
std::vector<ExactEntry> exact_scores_ranking(const std::vector<LeaderboardEntry>& board);
std::vector<ExactEntry> get_exact_scores_ranking();

}  // namespace kp::scoring
