// Simulated results written where synchronised and hand-entered results go, and random
// predictions for a participant. The draws themselves are tournament/simulation.hpp.
#pragma once
#include <optional>
#include <string>

#include "tournament/simulation.hpp"

namespace kp::sync {

// A generator seeded from the system's random source.
tournament::Rng fresh_rng();

// The first match day (schedule order) with an unplayed match: every match of that day gets a
// drawn result, stored ones too. Absent day and 0 when every day is played; nothing is written then.
struct SimulatedDay {
    std::optional<std::string> day;  // YYYY-MM-DD
    int matches = 0;
};
SimulatedDay simulate_next_day(tournament::Rng& rng);

// A drawn result for each of the 72 group matches; returns 72.
int simulate_all_groups(tournament::Rng& rng);

// A drawn knock-out stage on the stored group rankings, with this run's best-third picks. With
// fewer than 12 rankings: 0 and GROUPS_INCOMPLETE, nothing written; else the number of matches
// and the champion ("?" when the final was not drawn).
inline constexpr const char* GROUPS_INCOMPLETE = "Groepsfase niet volledig — simuleer eerst de groepsfase.";
struct SimulatedKo {
    int matches = 0;
    std::string champion;
};
SimulatedKo simulate_ko(tournament::Rng& rng);

// Random scores for all 72 matches and a random bracket on the rankings they give, replacing the
// participant's predictions in one transaction. The drawn thirds are not stored as their choices.
void draw_predictions(long long pid, tournament::Rng& rng);

}  // namespace kp::sync
