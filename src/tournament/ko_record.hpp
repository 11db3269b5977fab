// Whether a knock-out record agrees with itself: the team that goes through is the one its own
// score (or shoot-out) sends through. Shared by every writer of knock-out records.
#pragma once
#include <string>

#include "tournament/types.hpp"
#include "util/refusal.hpp"

namespace kp::tournament {

// Passes `record`, for match `mid` between `first` and `second` (the teams of its two slots, empty
// when not known), when it holds; refused with why it contradicts itself. A penalty winner plays
// the match, goes through and belongs to level goals; with both goals set, the winner is the side
// that scored more, or on level goals the penalty winner. A record without a winner decides
// nothing and is only held to the penalty rules.
Checked<> check_ko_record(int mid, const KoRecord& record, const std::string& first, const std::string& second);

}  // namespace kp::tournament
