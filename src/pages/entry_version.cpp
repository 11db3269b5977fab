/*
 * Detects saves from outdated entry pages. The stored rows are fed into a digest whose text serves
 * as the version; a save sends back the version its page showed, sent_from_current_page() compares
 * the two, and the answer is either a 409 refusal or a success with the new version.
 */
#include "pages/entry_version.hpp"

#include <fmt/format.h>

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

#include "pages/entry_components.hpp"
#include "storage/predictions.hpp"
#include "storage/settings.hpp"
#include "util/digest.hpp"

namespace kp::pages {
namespace {

// The versions are the digest's value as 16 hex digits.
struct Digest : util::Digest {
    // Hides the base's add() to return this type, so that calls can be chained up to text().
    template <class V>
    Digest& add(const V& v) {
        util::Digest::add(v);
        return *this;
    }
    // Padded with zeros to a fixed length: 255 becomes 00000000000000ff.
    std::string text() const { return fmt::format("{:016x}", value()); }
};

}  // namespace

std::string scores_version(const ScoresByGroup& scores) {
    Digest d;
    // Group and index go in with every score, so the same result at another match is different
    // input. Half-filled scores count too.
    for (const auto& [grp, matches] : scores)
        for (const auto& [idx, s] : matches) d.add(grp).add(idx).add(s.home).add(s.away);
    return d.text();
}

std::string bracket_version(const KoMap& records, const Best3Picks& choices) {
    Digest d;
    for (const auto& [mid, r] : records) d.add(mid).add(r.h).add(r.a).add(r.pen).add(r.winner);
    // Marks where the records end and the choices begin.
    d.add("best3");
    for (const auto& [mid, team] : choices) d.add(mid).add(team);
    return d.text();
}

std::string stored_scores_version(storage::Db& db, std::optional<long long> pid) {
    return scores_version(pid ? storage::get_match_preds(db, *pid) : storage::get_match_results(db));
}

// Reads records and choices separately; the save's transaction keeps the two reads consistent.
std::string stored_bracket_version(storage::Db& db, std::optional<long long> pid) {
    if (!pid) return bracket_version(storage::get_ko_results(db), storage::read_best3(db, storage::BEST3_PICKS));
    return bracket_version(storage::get_ko_preds(db, *pid), storage::read_best3(db, storage::participant_best3_key(*pid)));
}

bool sent_from_current_page(const web::Request& req, const std::string& stored_version) {
    const std::string sent = req.header(VERSION_HEADER);
    // Compared as plain text, so the page must return the version unaltered, leading zeros
    // included.
    return sent.empty() || sent == stored_version;
}

web::Response predictions_changed() {
    return save_answer(
        "Je voorspellingen zijn intussen in een ander venster of op een ander apparaat gewijzigd. Laad de pagina opnieuw.",
        409);
}

web::Response results_changed() {
    return save_answer(
        "De uitslagen zijn intussen in een ander venster, op een ander apparaat of door de synchronisatie gewijzigd. "
        "Laad de pagina opnieuw.",
        409);
}

web::Response saved_answer(const std::string& version) {
    return web::Response::json_text(nlohmann::json{{"ok", true}, {"version", version}}.dump());
}

}  // namespace kp::pages
