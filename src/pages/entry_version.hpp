// The version of what an entry page shows, so that a save from a page that no longer shows what is
// stored (another tab, another device, a synchronisation) is refused instead of overwriting it.
#pragma once
#include <optional>
#include <string>

#include "tournament/types.hpp"
#include "web/http.hpp"

namespace kp::storage {
class Db;
}

namespace kp::pages {

// A short text that changes whenever what a page's save would overwrite changes: the saved scores
// of the group cards; the records and best-third choices of the bracket. Changed group rankings
// make no bracket page older: the save's own check refuses winners that no longer play. The
// version is made from the stored rows themselves, so every writer (a synchronisation, a
// restore, test data) moves it without having to remember to.
std::string scores_version(const ScoresByGroup& scores);
std::string bracket_version(const KoMap& records, const Best3Picks& choices);

// The same of what is stored now, read inside a save's transaction: a participant's, or without
// pid the pool's results.
std::string stored_scores_version(storage::Db& db, std::optional<long long> pid);
std::string stored_bracket_version(storage::Db& db, std::optional<long long> pid);

// What an entry page hands its script: the version of the stored state it shows, and whose typed
// work the browser keeps for it until a save succeeds ("p<id>", "admin").
struct EntryVersion {
    std::string version;
    std::string owner;
};

// The request header in which a page sends back the version it showed.
inline constexpr const char* VERSION_HEADER = "X-Entry-Version";

// True when the save names no version (a page from before versions, another client) or the one
// of what is stored now.
bool sent_from_current_page(const web::Request& req, const std::string& stored_version);

// The refusals of a save from an older page: 409 with the participant's or the administrator's text.
web::Response predictions_changed();
web::Response results_changed();

// {"ok": true, "version": ...}: the page's next save sends this version.
web::Response saved_answer(const std::string& version);

}  // namespace kp::pages
