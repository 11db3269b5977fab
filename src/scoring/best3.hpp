// The eight best third-placed teams of the real bracket, chosen from the stored group results.
#pragma once
#include "tournament/standings.hpp"
#include "util/refusal.hpp"

namespace kp::scoring {

// The picks, stored as `best3_picks` (whole value replaced); refused, with nothing stored, while
// the group stage is not complete.
Checked<tournament::Best3Assignment> auto_assign_best3();

// The picks that stored knock-out winners give away: a best-third slot's winner that is not the
// slot's group winner but one of its eligible thirds must be the third that played there.
Best3Picks infer_best3_picks(const RankingMap& rankings, const WinnerMap& winners);
// Stores infer_best3_picks of the stored results as `best3_picks` when that holds no picks and
// some are inferred (a restored backup without them); read and written in one transaction.
void infer_missing_best3();

}  // namespace kp::scoring
