#include "admin/results.hpp"

#include <algorithm>
#include <exception>

#include "entries/saves.hpp"
#include "pages/entry_components.hpp"
#include "pages/frame.hpp"
#include "storage/predictions.hpp"
#include "storage/settings.hpp"
#include "storage/transaction.hpp"
#include "util/log.hpp"
#include "web/render.hpp"
#include "web/storage_failure.hpp"

namespace kp::admin {

using pages::EntryMode;
using web::page;
using pages::render_page;
using web::Request;
using web::Response;
using web::View;

namespace {

constexpr const char* GROEPEN_PATH = "/admin/groepen";
constexpr const char* KNOCKOUT_PATH = "/admin/knockout";
constexpr const char* OWNER = "admin";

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
    const ScoresByGroup results = storage::get_match_results();
    const auto entry = pages::match_entry_html(results, GROEPEN_PATH, auto_sync ? EntryMode::Protected : EntryMode::Open,
                                               {pages::scores_version(results), OWNER});
    return render_page(req, "Admin — Groepsuitslagen", page("admin_groepen", View().set("cards", entry.cards)),
                       entry.scripts);
}

// POST /admin/groepen: JSON {"scores": {"A_0": {"h", "a"}}}, header X-Entry-Version (optional);
// stores the results and the rankings of the groups with results in one transaction and answers
// the new version; refused when the page shows older results than the stored ones;
// admin_required_json.
Response save_admin_groepen(Request& req) {
    const auto save = entries::read_group_save(req.body);
    if (!save) return pages::save_answer(save.reason());
    return web::json_save(req, [&] {
        return storage::write_transaction([&](storage::Db& db) {
            if (!pages::sent_from_current_page(req, pages::stored_scores_version(db, std::nullopt)))
                return pages::results_changed();
            storage::save_match_results(db, save->rows);
            return pages::saved_answer(pages::stored_scores_version(db, std::nullopt));
        });
    });
}

// GET /admin/knockout: the bracket on the real group rankings with the stored results and
// best-third picks, saved match by match as they are played; picks that the stored results
// imply are added to the setting; admin_required.
Response admin_knockout(Request& req) {
    const KoMap results = storage::get_ko_results();
    const Best3Picks picks = storage::read_best3(storage::BEST3_PICKS);
    pages::SlotMap slots = pages::bracket_slots(storage::get_group_results());
    const Best3Picks inferred = infer_picks(slots, picks, results);
    // The version names the picks as stored after the inference, which the page shows; read back,
    // since another view may have stored them first.
    Best3Picks stored = picks;
    if (!inferred.empty()) {
        try {
            storage::add_missing_best3(storage::BEST3_PICKS, inferred);
            stored = storage::read_best3(storage::BEST3_PICKS);
        } catch (const std::exception& e) {
            // The page works from the picks it read; the inference is made again on the next view.
            log::error("admin", std::string("best3_picks niet bijgewerkt: ") + e.what());
        }
    }
    const std::string scripts =
        pages::ko_bracket_scripts(slots, results, KNOCKOUT_PATH, false, picks, pages::BracketSave::Partial,
                                  {pages::bracket_version(results, stored), OWNER});
    return render_page(req, "Admin — KO-resultaten", page("admin_knockout", View()), scripts);
}

// POST /admin/knockout: JSON {"matches": {...}, "best3": {...}}, header X-Entry-Version
// (optional); stores every record that has a winner and merges the choices into best3_picks, in
// one transaction, and answers the new version; admin_required_json. An incomplete bracket is
// fine; an inconsistent one (a winner who does not play his match in the real bracket, or whom
// the record's own score does not send through) or one from a page older than the stored results
// refuses the save.
Response save_admin_knockout(Request& req) {
    const auto save = entries::read_ko_save(req.body);
    if (!save) return pages::save_answer(save.reason());
    return web::json_save(req, [&] {
        return storage::write_transaction([&](storage::Db& db) {
            if (!pages::sent_from_current_page(req, pages::stored_bracket_version(db, std::nullopt)))
                return pages::results_changed();
            const auto saved = storage::save_ko_results(db, [&](const storage::BracketBasis& basis) {
                return entries::check_bracket(save.value(), basis, entries::ChoiceUpdate::Merge);
            });
            if (!saved) return pages::save_answer(saved.reason());
            return pages::saved_answer(pages::stored_bracket_version(db, std::nullopt));
        });
    });
}

}  // namespace kp::admin
