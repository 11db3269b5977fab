// What a save of the entry pages may store, the same for a participant's predictions and the
// administrator's results: the bodies the group cards and the bracket send, read and checked for
// their shape, and the bracket rule that a bracket save must keep.
#pragma once
#include <string>
#include <vector>

#include "storage/predictions.hpp"
#include "tournament/types.hpp"
#include "util/refusal.hpp"

namespace kp::entries {

// A save that is not a JSON object of the right shape.
inline constexpr const char* INVALID_INPUT = "Ongeldige invoer.";

// A group save that may be stored: whole numbers 0-30 for known matches only.
struct GroupSave {
    std::vector<storage::ScoreRow> rows;
};
// Body of a group save: {"scores": {"A_0": {"h": 2, "a": 1}, ...}}; "scores" is required (an
// empty map is a valid save), other members are left to the caller. Goals are whole JSON numbers
// 0-30; entries with a missing or null side are skipped. Refused as a whole.
Checked<GroupSave> read_group_save(const std::string& body);

// A bracket save as sent, checked for its shape: the records that have a winner and the choices
// that are not empty.
struct KoSave {
    KoMap records;
    Best3Picks best3;
};
// Body of a bracket save: {"matches": {"73": {h, a, pen, winner}, ...}, "best3": {"74": team}},
// at least one of the two. Ids outside 73-103, goals that are not whole JSON numbers 0-30 or a
// choice for a slot without best third refuse it as a whole.
Checked<KoSave> read_ko_save(const std::string& body);

// Whether the choices of a save replace the stored ones (a participant's own) or are merged
// into them (the real bracket's picks, which synchronisation also fills).
enum class ChoiceUpdate { Replace, Merge };
// The save laid over what is stored: every choice must be a candidate of its slot, every
// winner, stored or sent, must play its match, and every sent record must agree with its own
// score (tournament::check_ko_record). What to write, or why not.
Checked<storage::BracketWrite> check_bracket(const KoSave& save, const storage::BracketBasis& basis, ChoiceUpdate update);

}  // namespace kp::entries
