// The two entry widgets that participant predictions and the administrator's results share:
// twelve group cards with live tables, and the knock-out bracket; plus the answer to their saves
// (what a save may store is entries/saves.hpp).
#pragma once
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "pages/entry_version.hpp"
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

// The answer to a save: {"ok": true}, or {"ok": false, "error": ...} with the status given.
web::Response save_answer(const std::string& error = "", int status = 400);

}  // namespace kp::pages
