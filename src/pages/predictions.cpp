#include "pages/predictions.hpp"

#include <fmt/format.h>

#include <array>
#include <cmath>

#include "entries/saves.hpp"
#include "pages/entry_components.hpp"
#include "pages/frame.hpp"
#include "scoring/locks.hpp"
#include "storage/predictions.hpp"
#include "storage/settings.hpp"
#include "storage/transaction.hpp"
#include "sync/simulation.hpp"
#include "tournament/tournament.hpp"
#include "util/clock.hpp"
#include "util/timefmt.hpp"
#include "web/render.hpp"
#include "web/rows.hpp"
#include "web/storage_failure.hpp"

namespace kp::pages {

using web::page;
using web::Request;
using web::Response;
using web::View;

namespace {

constexpr const char* KNOCKOUT_PATH = "/voorspellingen/knockout";
constexpr const char* WEDSTRIJDEN_PATH = "/voorspellingen/wedstrijden";
constexpr const char* GROUP_LOCKED = "De groepsfase is vergrendeld: je wijzigingen zijn niet opgeslagen.";
constexpr const char* KO_LOCKED = "Het knock-outschema is vergrendeld: je wijzigingen zijn niet opgeslagen.";

int count_rows(const ScoresByGroup& scores) {
    int n = 0;
    for (const auto& [grp, matches] : scores) n += static_cast<int>(matches.size());
    return n;
}

int percent(int done, int total) { return static_cast<int>(std::lround(100.0 * done / total)); }

// Whose typed work the browser keeps for an entry page.
std::string owner_of(long long pid) { return "p" + std::to_string(pid); }

// "28 Jun 2026 20:00".
std::string ko_deadline_text() {
    const auto f = timefmt::fields(clock::parse(tournament::KO_DEADLINE));
    return fmt::format("{:02d} {} {} {:02d}:{:02d}", f.day, timefmt::month_abbr(f.month), f.year, f.hour, f.minute);
}

}  // namespace

// GET /voorspellingen: the hub with the progress of both kinds of predictions; each button
// follows its own stage's lock; login_required.
Response voorspellingen(Request& req) {
    const long long pid = *req.session.pid;
    const bool group_locked = scoring::is_locked(pid), ko_locked = scoring::is_ko_locked(pid);
    // The leaderboard row counts the same stored rows, in the state the navigation shows too; a
    // participant off the board (not approved) has their rows counted here.
    const auto pool = pool_state(req);
    const scoring::LeaderboardEntry* own = pool->entry(pid);
    const int matches_done = own ? own->match_done : count_rows(storage::get_match_preds(pid));
    const int ko_done = own ? own->ko_done : static_cast<int>(storage::get_ko_preds(pid).size());

    // The knock-out stage closes last, so a locked bracket means both stages are closed.
    const char* notice = ko_locked ? "⏰ Deadline verstreken." : group_locked ? "⏰ Deadline groepsfase verstreken." : "";
    enum Field { PNAME, HAS_NOTICE, NOTICE, MATCH_DONE, MATCH_PCT, KO_DONE, KO_PCT, GROUP_CLASS, GROUP_TEXT, KO_CLASS, KO_TEXT, COUNT };
    static const web::RowTemplate hub_template(
        web::template_text("voorspellingen"),
        {"pname", "has_notice", "deadline_notice", "match_done", "match_pct", "ko_done", "ko_pct", "group_btn_class",
         "group_btn_text", "ko_btn_class", "ko_btn_text"});
    std::array<web::RowValue, COUNT> row;
    row[PNAME] = req.session.pname;
    row[HAS_NOTICE] = *notice != '\0';
    row[NOTICE] = notice;
    row[MATCH_DONE] = matches_done;
    row[MATCH_PCT] = percent(matches_done, tournament::NUM_GROUP_MATCHES);
    row[KO_DONE] = ko_done;
    row[KO_PCT] = percent(ko_done, tournament::NUM_KO_MATCHES);
    row[GROUP_CLASS] = group_locked ? "btn-outline-secondary" : "btn-wk";
    row[GROUP_TEXT] = group_locked ? "Bekijken" : "Invullen →";
    row[KO_CLASS] = ko_locked ? "btn-outline-secondary" : "btn-wk";
    row[KO_TEXT] = ko_locked ? "Bekijken" : "Invullen →";
    std::string html;
    hub_template.render(html, row);
    return render_page(req, "Mijn voorspellingen", html, "", *pool);
}

// GET /voorspellingen/wedstrijden: the twelve group cards with the participant's scores,
// read-only once the group stage is locked for them; login_required.
Response wedstrijden(Request& req) {
    const long long pid = *req.session.pid;
    const bool locked = scoring::is_locked(pid);
    const ScoresByGroup saved = storage::get_match_preds(pid);
    const auto entry = match_entry_html(saved, WEDSTRIJDEN_PATH, locked ? EntryMode::ReadOnly : EntryMode::Protected,
                                        {scores_version(saved), owner_of(pid)});
    View v;
    v.set("locked", locked).set("cards", entry.cards);
    return render_page(req, "Groepsfase voorspellen", page("voorspellingen_wedstrijden", v), entry.scripts);
}

// POST /voorspellingen/wedstrijden: JSON {"scores": {"A_0": {"h", "a"}}}, header X-Entry-Version
// (optional); stores the scores and the participant's rankings of the groups with scores in one
// transaction and answers the new version; login_required_json. While locked, or when the page
// sent an older version than the stored one, nothing is stored and the answer says so.
Response save_wedstrijden(Request& req) {
    const long long pid = *req.session.pid;
    const auto save = entries::read_group_save(req.body);
    if (!save) return save_answer(save.reason());
    return web::json_save(req, [&] {
        return storage::write_transaction([&](storage::Db& db) {
            if (scoring::is_locked(db, pid)) return save_answer(GROUP_LOCKED, 403);
            if (!sent_from_current_page(req, stored_scores_version(db, pid))) return predictions_changed();
            storage::save_match_preds(db, pid, save->rows);
            return saved_answer(stored_scores_version(db, pid));
        });
    });
}

// POST /voorspellingen/testdata: random scores for all 72 matches and a random bracket on the
// resulting rankings, replacing what was stored (the drawn thirds are not kept as the
// participant's own choices); login_required, refused while either kind is locked.
Response testdata(Request& req) {
    const long long pid = *req.session.pid;
    if (scoring::is_locked(pid) || scoring::is_ko_locked(pid)) return Response::redirect("/voorspellingen");

    tournament::Rng rng = sync::fresh_rng();
    sync::draw_predictions(pid, rng);
    req.session.flash("success", "✅ Willekeurige testvoorspellingen ingevuld voor alle 72 wedstrijden en 31 KO-duels.");
    return Response::redirect("/voorspellingen");
}

// GET /voorspellingen/knockout[?waarschuwing=1]: the bracket on the participant's own group
// rankings; the warning asks to check a bracket already saved after a group-stage save;
// login_required.
Response knockout(Request& req) {
    const long long pid = *req.session.pid;
    const bool locked = scoring::is_ko_locked(pid);
    const RankingMap rankings = storage::get_group_preds(pid);
    const KoMap saved = storage::get_ko_preds(pid);
    const Best3Picks choices = storage::read_best3(storage::participant_best3_key(pid));
    const std::string scripts = ko_bracket_scripts(bracket_slots(rankings), saved, KNOCKOUT_PATH, locked, choices,
                                                   BracketSave::Complete,
                                                   {bracket_version(saved, choices), owner_of(pid)});
    View v;
    v.set("locked", locked).set("deadline", ko_deadline_text());
    v.set("warning", req.query_value("waarschuwing") == "1" && !saved.empty()).set("no_groups", rankings.empty());
    return render_page(req, "Knock-out schema", page("voorspellingen_knockout", v), scripts);
}

// POST /voorspellingen/knockout: JSON {"matches": {...}, "best3": {...}}, header X-Entry-Version
// (optional); stores the records that have a winner and the best-third choices whole, in one
// transaction, and answers the new version; login_required_json. A winner who does not play his
// match in the participant's own bracket or whom the record's own score does not send through,
// the lock or an older page refuses the save.
Response save_knockout(Request& req) {
    const long long pid = *req.session.pid;
    const auto save = entries::read_ko_save(req.body);
    if (!save) return save_answer(save.reason());
    return web::json_save(req, [&] {
        return storage::write_transaction([&](storage::Db& db) {
            if (scoring::is_ko_locked(db, pid)) return save_answer(KO_LOCKED, 403);
            if (!sent_from_current_page(req, stored_bracket_version(db, pid))) return predictions_changed();
            const auto saved = storage::save_ko_preds(db, pid, [&](const storage::BracketBasis& basis) {
                return entries::check_bracket(save.value(), basis, entries::ChoiceUpdate::Replace);
            });
            if (!saved) return save_answer(saved.reason());
            return saved_answer(stored_bracket_version(db, pid));
        });
    });
}

}  // namespace kp::pages
