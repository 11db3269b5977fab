// Whether a knock-out record agrees with itself: the team that goes through is the one its own
// score (or shoot-out) sends through. Shared by every writer of knock-out records.
#pragma once
#include <optional>
#include <string>

#include "tournament/types.hpp"

namespace kp::tournament {

// Why `record`, for match `mid` between `first` and `second` (the teams of its two slots, empty
// when not known), contradicts itself; absent when it holds. A penalty winner plays the match, goes
// through and belongs to level goals; with both goals set, the winner is the side that scored more,
// or on level goals the penalty winner. A record without a winner decides nothing and is only held
// to the penalty rules.
std::optional<std::string> ko_record_error(int mid, const KoRecord& record, const std::string& first,
                                           const std::string& second);

}  // namespace kp::tournament
