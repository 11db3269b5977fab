// The pool's chances from simulated tournaments: the full table (/kansen), the column of /stand
// and the participant's own card with "Wat heb ik nodig?" (the dashboard and /kansen).
#pragma once
#include <memory>
#include <string>

#include "scoring/chances.hpp"
#include "scoring/pool.hpp"
#include "web/http.hpp"

namespace kp::pages {

// A share of the tournaments as a whole percentage, "37%"; "<1%" and ">99%" where rounding
// would show a certainty that is not there.
std::string chance_text(int count, int tournaments);
// "10.000".
std::string dutch_number(long long n);

// The chances as the pages show them: the figures of the last finished run, which the server
// works out in the background after a change; no page waits for them.
struct ShownChances {
    bool started = false;                             // a result is in: before, everybody starts equal
    std::shared_ptr<const scoring::Chances> figures;  // null while the first run goes
    bool pending = false;                             // newer figures are on their way
    std::string updated;                              // "HH:MM" on the server's clock, when the run ended
};
ShownChances shown_chances(const scoring::PoolState& pool);

// The participant's card: their chances and what they need from the next match day. Empty when
// they are not on the leaderboard.
std::string chance_card(const scoring::PoolState& pool, const ShownChances& shown, long long pid);

web::Response kansen(web::Request& req);

}  // namespace kp::pages
