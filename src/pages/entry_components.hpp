// The two entry widgets that participant predictions and the administrator's results share:
// twelve group cards with live tables, and the knock-out bracket; plus reading their saves.
#pragma once
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "pages/entry_version.hpp"
#include "storage/predictions.hpp"
#include "tournament/types.hpp"
#include "web/http.hpp"

namespace kp::pages {

// How the group cards treat a match that already has a saved score.
enum class EntryMode {
    ReadOnly,   // badges and disabled boxes, nothing to save
    Protected,  // saved rows locked behind a "✎" correction, still sent with every save
    Open,       // every match a pair of boxes filled with its saved values
};

struct EntryHtml {
    std::string cards;    // the twelve group cards, for a Bootstrap row
    std::string scripts;  // data block, standings script and style sheet, for render()
};

EntryHtml match_entry_html(const ScoresByGroup& saved, const std::string& save_path, EntryMode mode,
                           const EntryVersion& version = {});

// The data block with every group's teams and matches that the live tables are drawn from.
const std::string& standings_js();

// One round-of-32 match as the bracket widget sees it.
struct Slot {
    std::string t1, lbl1, t2, lbl2;
    std::optional<std::vector<std::string>> best3;  // candidates of a best-third slot, else absent
};
using SlotMap = std::map<int, Slot>;

// Slots from a ranking map; best-third slots get their candidates and an empty second team.
SlotMap bracket_slots(const RankingMap& rankings);

// What the bracket widget demands before it sends a save: the whole bracket (a participant's
// prediction), or only what has been played (the real results, entered match by match).
enum class BracketSave { Complete, Partial };

// Data block and script of the bracket widget.
std::string ko_bracket_scripts(const SlotMap& slots, const KoMap& saved, const std::string& save_path, bool locked,
                               const Best3Picks& choices, BracketSave rule = BracketSave::Complete,
                               const EntryVersion& version = {});

// A save that is not a JSON object of the right shape.
inline constexpr const char* INVALID_INPUT = "Ongeldige invoer.";

// A group save that may be stored: whole numbers 0-30 for known matches only.
struct GroupSave {
    std::vector<storage::ScoreRow> rows;
    std::string error;  // non-empty: the save is refused as a whole
};
// Body of a group save: {"scores": {"A_0": {"h": 2, "a": 1}, ...}}; "scores" is required (an
// empty map is a valid save), other members are left to the caller. Goals are whole JSON numbers
// 0-30; entries with a missing or null side are skipped.
GroupSave read_group_save(const std::string& body);

// A bracket save as sent, checked for its shape: the records that have a winner and the choices
// that are not empty.
struct KoSave {
    KoMap records;
    Best3Picks best3;
    std::string error;  // non-empty: the save is refused as a whole
};
// Body of a bracket save: {"matches": {"73": {h, a, pen, winner}, ...}, "best3": {"74": team}},
// at least one of the two. Ids outside 73-103, goals that are not whole JSON numbers 0-30 or a
// choice for a slot without best third refuse it.
KoSave read_ko_save(const std::string& body);

// Whether the choices of a save replace the stored ones (a participant's own) or are merged
// into them (the real bracket's picks, which synchronisation also fills).
enum class ChoiceUpdate { Replace, Merge };
// The save laid over what is stored: every choice must be a candidate of its slot, every
// winner, stored or sent, must play its match, and every sent record must agree with its own
// score (tournament::check_ko_record). What to write, or why not.
std::variant<storage::BracketWrite, std::string> check_bracket(const KoSave& save, const storage::BracketBasis& basis,
                                                               ChoiceUpdate update);

// The answer to a save: {"ok": true}, or {"ok": false, "error": ...} with the status given.
web::Response save_answer(const std::string& error = "", int status = 400);

}  // namespace kp::pages
