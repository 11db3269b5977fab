#include "admin/results.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "pages/entry_components.hpp"
#include "storage/db.hpp"
#include "storage/settings.hpp"
#include "util/log.hpp"
#include "web/render.hpp"

namespace kp::admin {

using pages::EntryMode;
using web::page;
using web::render_page;
using web::Request;
using web::Response;
using web::View;

namespace {

constexpr const char* GROEPEN_PATH = "/admin/groepen";
constexpr const char* KNOCKOUT_PATH = "/admin/knockout";
constexpr const char* PICKS_KEY = "best3_picks";

// An unreadable stored value is shown as no picks but never overwritten by a page view.
bool picks_readable() {
    const std::string raw = storage::get_setting_val(PICKS_KEY);
    return raw.empty() || nlohmann::json::parse(raw, nullptr, /*allow_exceptions=*/false).is_object();
}

// Best-third slots without a pick whose stored result went to an eligible team other than the
// group winner it opens: that team must have been the pick. Fills t2 of those slots.
Best3Picks infer_picks(pages::SlotMap& slots, const Best3Picks& picks, const KoMap& results) {
    Best3Picks inferred;
    for (auto& [mid, slot] : slots) {
        if (!slot.best3) continue;
        if (const auto p = picks.find(mid); p != picks.end()) {
            slot.t2 = p->second;
            continue;
        }
        const auto r = results.find(mid);
        if (r == results.end() || r->second.winner.empty() || r->second.winner == slot.t1) continue;
        if (std::find(slot.best3->begin(), slot.best3->end(), r->second.winner) == slot.best3->end()) continue;
        slot.t2 = r->second.winner;
        inferred[mid] = r->second.winner;
    }
    return inferred;
}

}  // namespace

// GET /admin/groepen: the twelve group cards with the stored results, locked behind "✎" while
// automatic synchronisation is on; admin_required.
Response admin_groepen(Request& req) {
    const bool auto_sync = storage::get_setting_val("auto_sync_enabled", "0") == "1";
    const auto entry = pages::match_entry_html(storage::get_match_results(), GROEPEN_PATH,
                                               auto_sync ? EntryMode::Protected : EntryMode::Open);
    return render_page(req, "Admin — Groepsuitslagen", page("admin_groepen", View().set("cards", entry.cards)),
                       entry.scripts);
}

// POST /admin/groepen: JSON {"scores": {"A_0": {"h", "a"}}}; stores the results and recomputes
// every group's ranking in one transaction; admin_required.
Response save_admin_groepen(Request& req) {
    const pages::GroupSave save = pages::read_group_save(req.body);
    if (!save.error.empty()) return pages::save_answer(save.error);

    auto db = storage::get_db();
    SQLite::Transaction tx(db);
    storage::store_match_results(db, save.rows);
    storage::rerank_group_results(db);
    tx.commit();
    return pages::save_answer();
}

// GET /admin/knockout: the bracket on the real group rankings with the stored results and
// best-third picks; picks that the stored results imply are added to the setting; admin_required.
Response admin_knockout(Request& req) {
    const KoMap results = storage::get_ko_results();
    const Best3Picks picks = storage::read_best3(PICKS_KEY);
    pages::SlotMap slots = pages::bracket_slots(storage::get_group_results());
    const Best3Picks inferred = infer_picks(slots, picks, results);
    if (!inferred.empty() && picks_readable()) {
        Best3Picks merged = picks;
        merged.insert(inferred.begin(), inferred.end());
        try {
            storage::write_best3(PICKS_KEY, merged);
        } catch (const SQLite::Exception& e) {
            // The page works from the picks it read; the inference is made again on the next view.
            log::error("admin", std::string("best3_picks niet bijgewerkt: ") + e.what());
        }
    }
    const std::string scripts = pages::ko_bracket_scripts(slots, results, KNOCKOUT_PATH, false, picks);
    return render_page(req, "Admin — KO-resultaten", page("admin_knockout", View()), scripts);
}

// POST /admin/knockout: JSON {"matches": {...}, "best3": {...}}; stores the records that have a
// winner in one transaction and merges the choices into best3_picks; admin_required. A winner
// who does not play that match in the real bracket refuses the save.
Response save_admin_knockout(Request& req) {
    const Best3Picks picks = storage::read_best3(PICKS_KEY);
    const pages::BracketBasis basis{storage::get_group_results(), picks, storage::ko_results_winners()};
    const pages::KoSave save = pages::read_ko_save(req.body, basis, pages::ChoiceUpdate::Merge);
    if (!save.error.empty()) return pages::save_answer(save.error);

    auto db = storage::get_db();
    SQLite::Transaction tx(db);
    storage::store_ko_results(db, save.records);
    tx.commit();
    if (!save.best3.empty()) {
        Best3Picks merged = picks;
        for (const auto& [mid, team] : save.best3) merged[mid] = team;
        storage::write_best3(PICKS_KEY, merged);
    }
    return pages::save_answer();
}

}  // namespace kp::admin
