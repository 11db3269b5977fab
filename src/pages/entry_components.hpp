// The two entry widgets that participant predictions and the administrator's results share:
// twelve group cards with live tables, and the knock-out bracket; plus reading their saves.
#pragma once
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "storage/db.hpp"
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

EntryHtml match_entry_html(const ScoresByGroup& saved, const std::string& save_path, EntryMode mode);

// The data block with every group's teams and matches that the live tables are drawn from.
std::string standings_js();

// One round-of-32 match as the bracket widget sees it.
struct Slot {
    std::string t1, lbl1, t2, lbl2;
    std::optional<std::vector<std::string>> best3;  // candidates of a best-third slot, else absent
};
using SlotMap = std::map<int, Slot>;

// Slots from a ranking map; best-third slots get their candidates and an empty second team.
SlotMap bracket_slots(const RankingMap& rankings);

// Data block and script of the bracket widget.
std::string ko_bracket_scripts(const SlotMap& slots, const KoMap& saved, const std::string& save_path, bool locked,
                               const Best3Picks& choices);

// The two teams a knock-out match has in a bracket: round of 32 from the rankings and the
// best-third choices, later rounds from the winners of their source matches. Empty when unknown.
std::pair<std::string, std::string> bracket_teams(int mid, const RankingMap& rankings, const Best3Picks& choices,
                                                  const WinnerMap& winners);

// A group save that may be stored: whole numbers 0-30 for known matches only.
using GroupSaveRow = storage::ScoreRow;
struct GroupSave {
    std::vector<GroupSaveRow> rows;
    std::string error;  // non-empty: the save is refused as a whole
};
// Body of a group save: {"scores": {"A_0": {"h": 2, "a": 1}, ...}}. A body that is not JSON
// counts as empty; entries with a missing or null side are skipped.
GroupSave read_group_save(const std::string& body);

// What a bracket is checked against: its rankings, stored choices and stored winners.
struct BracketBasis {
    RankingMap rankings;
    Best3Picks choices;
    WinnerMap winners;
};
// Whether the choices of a save replace the stored ones (a participant's own) or are merged
// into them (the real bracket's picks, which synchronisation also fills).
enum class ChoiceUpdate { Replace, Merge };
struct KoSave {
    KoMap records;      // only records with a winner
    Best3Picks best3;   // the choices sent, empty entries left out
    std::string error;  // non-empty: the save is refused as a whole
};
// Body of a bracket save: {"matches": {"73": {h, a, pen, winner}, ...}, "best3": {"74": team}}.
// Ids outside 73-103, goals outside 0-30, a choice that is no candidate of its slot, or a winner
// or penalty winner that does not play the match (the sent choices and winners applied to
// `basis`) refuse the whole save. A body that is not JSON counts as empty.
KoSave read_ko_save(const std::string& body, const BracketBasis& basis, ChoiceUpdate update);

// The answer to a save: {"ok": true}, or status 400 with {"ok": false, "error": ...}.
web::Response save_answer(const std::string& error = "");

}  // namespace kp::pages
