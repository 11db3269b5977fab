// The pool's chances from simulated tournaments: the full table (/kansen), the column of /stand
// and the participant's own card with "Wat heb ik nodig?" (the dashboard and /kansen).
#pragma once
#include <string>

#include "scoring/chances.hpp"
#include "web/http.hpp"

namespace kp::pages {

// A share of the tournaments as a whole percentage, "37%"; "<1%" and ">99%" where rounding
// would show a certainty that is not there.
std::string chance_text(int count, int tournaments);
// "10.000".
std::string dutch_number(long long n);

// The participant's card: their chances and what they need from the next match day. Empty when
// they are not in the pool.
std::string chance_card(const scoring::Chances& chances, long long pid);

web::Response kansen(web::Request& req);

}  // namespace kp::pages
