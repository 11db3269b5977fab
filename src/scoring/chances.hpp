// The chance of every participant to finish first and to finish in the prize places, from a Monte
// Carlo simulation of every match still to be played: group matches by the simulation's score
// model, the group tables and best thirds by the tournament's rules, the knock-out stage through
// each simulated bracket (the real one where results exist), scored with the pool's points table
// and ranked as the leaderboard ranks. Also, for the next match day, the chances split by the
// outcome of each of its matches.
#pragma once
#include <array>
#include <climits>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "scoring/score.hpp"
#include "storage/schema.hpp"
#include "tournament/simulation.hpp"
#include "tournament/tournament.hpp"
#include "util/clock.hpp"

namespace kp::util {
class Workers;
}

namespace kp::scoring {

// Teams as the simulation numbers them: group index × 4 + place in the group's draw.
inline constexpr int CHANCE_TEAMS = tournament::NUM_GROUPS * 4;
inline constexpr int NO_TEAM = -1;  // no prediction, or a name that is no team of the tournament
int team_index(std::string_view name);
const std::string& team_name(int team);

// A participant as the simulation sees them: today's leaderboard values.
struct Contestant {
    long long id = 0;
    std::string name;
    long long score = 0;
    int exact = 0;
};

// A predicted group score in eight bytes; NO_GOALS where a side is missing.
struct PredictedScore {
    static constexpr int32_t NO_GOALS = INT32_MIN;
    int32_t home = NO_GOALS, away = NO_GOALS;
    Score score() const;
};

// Everything the simulation reads, from one snapshot of the database. Everyone's predictions lie
// in flat arrays, one row per contestant in the order of `pool`, teams as indexes.
struct ChanceInputs {
    SharedInputs actual;
    Best3Picks best3;              // the real bracket's stored best-third picks
    int prize_places = 0;          // leaderboard places with a prize
    std::vector<Contestant> pool;  // approved participants, in the leaderboard's order
    static constexpr size_t RANKING_SLOTS = size_t(tournament::NUM_GROUPS) * 4;
    std::vector<PredictedScore> scores;  // [contestant][group × 6 + match index]
    std::vector<int8_t> rankings;        // [contestant][group × 4 + position]: team
    std::vector<int8_t> winners;         // [contestant][position in ko_match_ids()]: team

    const PredictedScore* scores_of(size_t c) const { return &scores[c * tournament::NUM_GROUP_MATCHES]; }
    const int8_t* rankings_of(size_t c) const { return &rankings[c * RANKING_SLOTS]; }
    const int8_t* winners_of(size_t c) const { return &winners[c * tournament::NUM_KO_MATCHES]; }
};
ChanceInputs read_chance_inputs(storage::Db& db);
// A contestant's predictions as the scoring functions take them (for checks against them).
Predictions predictions_of(const ChanceInputs& in, size_t c);
// What the runs compare to tell whether anything the simulation reads has changed.
uint64_t inputs_fingerprint(const ChanceInputs& in);

// How a simulated group match is drawn; tests put in a model whose answers follow by hand.
struct ScoreModel {
    int max_goals = 4;  // every drawn side lies in 0 .. max_goals
    std::function<Score(tournament::Rng&)> draw = tournament::_sim_score;
};

// About 10,000 tournaments give ±1 percentage point (95 %) on a chance of 50 %.
inline constexpr int TOURNAMENTS = 10000;

struct ChanceOptions {
    int tournaments = TOURNAMENTS;
    ScoreModel model;
    util::Workers* workers = nullptr;  // null: on the calling thread
};

enum MatchOutcome { HOME_WIN, DRAW, AWAY_WIN, OUTCOME_COUNT };

// An open match of the next match day, with the simulated tournaments split by its outcome.
struct ConditionedMatch {
    std::string grp;
    int idx = 0;
    int tournaments[OUTCOME_COUNT] = {};         // tournaments with that outcome
    std::vector<int> firsts[OUTCOME_COUNT];      // per contestant: of those, how often first
};

struct ChanceRow {
    long long id = 0;
    int firsts = 0;  // tournaments finished first
    int prizes = 0;  // tournaments finished in the prize places
};

struct Chances {
    bool started = false;  // a result exists; before that everybody starts equal and nothing is simulated
    int tournaments = 0;
    int prize_places = 0;
    std::vector<ChanceRow> rows;  // in the order of ChanceInputs::pool
    std::string next_day;         // YYYY-MM-DD of the next match day; empty when none is left
    std::vector<ConditionedMatch> next;
    std::unordered_map<long long, size_t> by_id;  // participant id -> index of rows
    // Set by a background run: the database version the figures follow from, and the moment on
    // the server's clock that the run which computed them ended.
    std::optional<storage::PoolVersion> version;
    clock::LocalTime finished{};

    // Index of the participant among rows; absent when they are not in the pool.
    std::optional<size_t> index_of(long long pid) const;
};

// What a participant needs from one match of the next match day: their chance of finishing first
// in the tournaments with each outcome, and the outcome under which it is highest. The tournaments
// already played are split by outcome rather than simulated again: the rarest outcome, a draw,
// comes up in about a quarter of them, about 2,500 of 10,000 (±2 percentage points at 95 %).
// An outcome in fewer than MIN_SPLIT tournaments is left out as too uncertain.
inline constexpr int MIN_SPLIT = 1000;
struct Need {
    const ConditionedMatch* match = nullptr;
    std::array<std::optional<double>, OUTCOME_COUNT> chance;  // 0 .. 1; absent: too few tournaments
    std::optional<MatchOutcome> best;                          // absent when no outcome is known
};
std::vector<Need> needs(const Chances& chances, size_t row);

// Whether a result is in: before that everybody starts equal and nothing is simulated.
bool chances_started(const SharedInputs& actual);

// Equal inputs and seed give equal figures, whatever the number of threads.
Chances simulate_chances(const ChanceInputs& in, const ChanceOptions& options, uint64_t seed);

// The seed of a state of the results: results, knock-out winners and best-third picks hashed.
uint64_t results_seed(const SharedInputs& actual, const Best3Picks& best3);

// Tournaments as the simulation plays them, with each contestant's total and the final order of
// the pool: for checking the simulation's tables against score_predictions and ranks_before.
struct PlayedTournament {
    SharedInputs outcome;           // all results, rankings and winners of the played tournament
    std::vector<long long> score;   // per contestant
    std::vector<int> exact;
    std::vector<size_t> order;      // contestants, best first
};
std::vector<PlayedTournament> play_tournaments(const ChanceInputs& in, const ScoreModel& model, uint64_t seed, int count);

}  // namespace kp::scoring
