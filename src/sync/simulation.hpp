// Simulated results written where synchronised and hand-entered results go, and random
// predictions for a participant. The draws themselves are tournament/simulation.hpp.
// A simulation only fills matches without a result: whatever is stored (entered by hand, by a
// feed or by an earlier simulation) stays, and the administrator's log records what was drawn.
#pragma once
#include <optional>
#include <string>

#include "tournament/simulation.hpp"
#include "util/refusal.hpp"

namespace kp::sync {

// A generator seeded from the system's random source.
tournament::Rng fresh_rng();

// The first match day (schedule order) with an unplayed match: its unplayed matches get a drawn
// result. Absent day and 0 when every day is played; nothing is written then.
struct SimulatedDay {
    std::optional<std::string> day;  // YYYY-MM-DD
    int matches = 0;                 // drawn
    int kept = 0;                    // of that day, stored before and left alone
};
SimulatedDay simulate_next_day(tournament::Rng& rng);

// A drawn result for each group match without one; nothing is written when none is left.
struct SimulatedGroups {
    int matches = 0;
    int kept = 0;
};
SimulatedGroups simulate_all_groups(tournament::Rng& rng);

// A drawn knock-out stage on the stored group rankings: open best-third slots get a team, open
// matches whose teams are known a result. Refused with GROUPS_INCOMPLETE, nothing written, while
// fewer than 12 groups have a ranking. `champion` is the final's winner, drawn or stored, else "?".
inline constexpr const char* GROUPS_INCOMPLETE = "Groepsfase niet volledig — simuleer eerst de groepsfase.";
struct SimulatedKo {
    int matches = 0;
    int kept = 0;
    std::string champion;
};
Checked<SimulatedKo> simulate_ko(tournament::Rng& rng);

// " 1 al ingevoerde uitslag bleef staan." or the plural; empty for none. Shared by the report
// line and the sync page's flash.
std::string kept_note(int kept);

// Random scores for all 72 matches and a random bracket on the rankings they give, replacing the
// participant's predictions in one transaction. The drawn thirds are not stored as their choices.
void draw_predictions(long long pid, tournament::Rng& rng);

}  // namespace kp::sync
