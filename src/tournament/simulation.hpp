// Random but plausible results: the score model of simulated matches and a random bracket on
// given group rankings. Pure functions over the caller's generator and in-memory tables, so that
// one seed replays a run and many runs can be played without touching the database.
#pragma once
#include <random>
#include <string>

#include "tournament/types.hpp"

namespace kp::tournament {

using Rng = std::mt19937_64;

// A group-match score: each side 0-4 goals, weighted 15, 35, 30, 15, 5.
Score _sim_score(Rng& rng);
// Scores for all 72 group matches.
ScoresByGroup sim_group_stage(Rng& rng);
// The rankings of every group in `scores`.
RankingMap rankings_of(const ScoresByGroup& scores);

// A knock-out match of t1 (first slot) against t2: each side 0-3 goals, weighted 20, 40, 30, 10;
// a draw goes to a shoot-out that either side wins with equal chance.
KoRecord sim_ko_match(const std::string& t1, const std::string& t2, Rng& rng);

// Distinct third-placed teams for the best-third slots, each among its slot's candidates. A full
// set whenever the rankings allow one; otherwise the slots left without a candidate stay open.
// The slots in `fixed` keep their team, which no other slot then gets.
Best3Picks draw_best3(const RankingMap& rankings, Rng& rng, const Best3Picks& fixed = {});

// The best-third choices (the fixed ones among them) and a record for each match whose two teams
// are known, round by round. A match in `played` is not drawn: its stored winner goes on.
struct RandomBracket {
    Best3Picks choices;
    KoMap records;  // the drawn matches only
};
RandomBracket draw_bracket(const RankingMap& rankings, Rng& rng, const Best3Picks& fixed = {},
                           const KoMap& played = {});

}  // namespace kp::tournament
