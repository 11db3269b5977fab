// The pool's ranking after every match day of the group stage and after every knock-out round,
// from the results of the matches played by then. Scores are never stored, so every past moment
// is recomputed exactly from today's predictions and results.
#pragma once
#include <map>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "scoring/score.hpp"

namespace kp::scoring {

// The end of a group-stage match day (`day` YYYY-MM-DD) or of a knock-out round (`round`, a round key).
struct Checkpoint {
    std::string day;
    std::string round;
};
// The 18 match days in date order, then "r32", "r16", "qf", "sf", "final".
const std::vector<Checkpoint>& all_checkpoints();

// A participant's place on the leaderboard at one checkpoint.
struct Standing {
    int rank = 0;
    long long score = 0;
    int exact = 0;
};

struct RankHistory {
    // The checkpoints up to and including the last one with a result; empty before any result.
    std::vector<Checkpoint> checkpoints;
    // Approved participant id -> one standing per checkpoint.
    std::unordered_map<long long, std::vector<Standing>> standings;
    // Played group match (group, index) -> approved participants who predicted it exactly, by id.
    std::map<std::pair<std::string, int>, std::vector<long long>> exact_hits;

    // The participant's standings; null when they are not on the leaderboard.
    const std::vector<Standing>* of(long long pid) const;
};

struct PoolPredictions;

// One pass over the pool's predictions: each prediction's points land on the checkpoint at which
// its result became known (a group's positions on the day of its last match), and the running
// sums are ranked as get_leaderboard ranks (score, exact scores, name, id). `preds` and `in` are
// of the same database state.
RankHistory compute_rank_history(const PoolPredictions& preds, const SharedInputs& in);

}  // namespace kp::scoring
