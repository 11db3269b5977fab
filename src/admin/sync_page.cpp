/*
 * Serves the administrator's synchronisation page and the small status answer it polls. A POST
 * runs one helper chosen by the form's action; the helper does its work, leaves a message in the
 * session, and the redirect makes the browser fetch the page that shows it. Connection tests,
 * third-place assignment and simulations run on the request's own thread, while a synchronisation
 * run is handed to the scheduler. Settings in storage are the shared state: the helpers write
 * them, and each GET reads them afresh.
 */
#include "admin/sync_page.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "pages/frame.hpp"
#include "scoring/best3.hpp"
#include "storage/secrets.hpp"
#include "storage/settings.hpp"
#include "storage/sync_store.hpp"
#include "sync/feeds.hpp"
#include "sync/run.hpp"
#include "sync/scheduler.hpp"
#include "sync/simulation.hpp"
#include "tournament/tournament.hpp"
#include "util/clock.hpp"
#include "util/text.hpp"
#include "util/timefmt.hpp"
#include "web/render.hpp"

namespace kp::admin {

using web::Request;
using web::Response;
using web::View;
using web::ViewList;

namespace {

constexpr const char* SYNC_PAGE = "/admin/sync";
constexpr const char* SYNC_SCRIPTS = R"(<script src="/static/js/admin_sync.js"></script>)";
constexpr const char* NEVER_SYNCED = "Nog nooit gesynchroniseerd.";
// Hours offered in the list. A stored interval outside this set, such as 3, leaves no option
// selected.
constexpr int INTERVAL_CHOICES[] = {1, 2, 4, 6, 8, 12};


// "12 Jun 2026 14:03:22"; a value that is no ISO date-time as stored; "—" when none.
std::string shown_time(const std::string& iso) {
    if (iso.empty()) return "—";
    try {
        // Parsing is the only test of the text: std::invalid_argument leads to the raw value
        // below, so an odd stored time still shows and does not fail the page.
        const auto t = clock::parse(iso);
        const auto f = timefmt::fields(t);
        return timefmt::day_month_year(t) + fmt::format(" {:02}:{:02}:{:02}", f.hour, f.minute, f.second);
    } catch (const std::invalid_argument&) {
        return iso;
    }
}

// The stored key in plain text for the probe; a value that no longer opens becomes the probe's failure.
std::optional<std::string> stored_key(std::string& problem) {
    // Read outside the try: a failing database is no unreadable key.
    const std::string stored = storage::get_setting_val("apifootball_api_key");
    try {
        return storage::unprotect_secret(stored);
    } catch (const std::runtime_error&) {
        // Set only on this path, together with the absent result. The caller reads it just when
        // there is no key, as the message of the failed probe.
        problem = "Opgeslagen sleutel onleesbaar — sla hem opnieuw op";
        return std::nullopt;
    }
}

// POST action=save.
void save_settings(Request& req) {
    storage::SyncSettings s;
    // Presence alone counts, whatever value is sent: an HTML form leaves an unticked checkbox out
    // altogether.
    s.enabled = req.form.count("enabled") > 0;
    // The default applies only when the field is missing from the form; a field that is present
    // but empty is passed on as empty. The league id below differs: blank text there becomes 1.
    s.interval = req.form.count("interval") ? req.form_value("interval") : "4";
    s.source = req.form.count("source") ? req.form_value("source") : "espn";
    const std::string key = text::trim(req.form_value("apifootball_key"));
    if (!key.empty()) s.api_key = key;  // an empty field keeps the stored key
    const std::string league = text::trim(req.form_value("apifootball_league_id"));
    s.league_id = league.empty() ? "1" : league;
    storage::store_sync_settings(s);
    req.session.flash("success", "Synchronisatie-instellingen opgeslagen.");
}

// POST action=test_connection: both probes on this request's thread (8 s each at most).
void test_connection(Request& req) {
    // Throws before any message is set, so the redirect in admin_sync is not reached either.
    if (!req.deployment || !req.deployment->feeds) throw std::logic_error("the result services are not configured");
    const sync::FeedConfig& feeds = *req.deployment->feeds;
    std::string problem;
    const auto key = stored_key(problem);
    const sync::Probe espn = sync::probe_espn(feeds);
    // Without a readable key no request goes out for this source; a failed probe is made up on the
    // spot, so the result still has both sources.
    const sync::Probe apifootball = key ? sync::probe_apifootball(feeds, *key) : sync::Probe{"fail", problem};

    // Ordered, because test_rows shows the entries as stored: espn first. A plain nlohmann::json
    // would sort the keys and put apifootball first. Each value is an array of two strings, status
    // then message, which is the shape test_rows demands.
    nlohmann::ordered_json results;
    results["espn"] = {espn.status, espn.message};
    results["apifootball"] = {apifootball.status, apifootball.message};
    // By default dump throws on invalid UTF-8; with replace, a bad byte in a probe's message
    // becomes a replacement character and the test is still stored.
    storage::store_conn_test(results.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace),
                             timefmt::dutch_numeric(clock::now()));
    // Only "ok" counts. With espn "ok" and apifootball "skip" the sum is 1, so the message is a
    // success reading 1/2; it turns to danger only at 0.
    const int reachable = int(espn.status == "ok") + int(apifootball.status == "ok");
    req.session.flash(reachable > 0 ? "success" : "danger",
                      fmt::format("Verbindingstest klaar: {}/2 bronnen bereikbaar.", reachable));
}

// POST action=auto_best3.
void assign_best3(Request& req) {
    const auto assigned = scoring::auto_assign_best3();
    if (!assigned) {
        req.session.flash("warning", "⚠ " + text::html_escape(assigned.reason()));
        return;
    }
    auto best = assigned->best;
    // Sorts a copy by group letter, for the message only: teams from groups F, A and C are listed
    // as A, C, F.
    std::sort(best.begin(), best.end(), [](const auto& x, const auto& y) { return x.grp < y.grp; });
    std::string teams;
    for (const auto& t : best) teams += (teams.empty() ? "" : ", ") + t.team + " (Gr." + t.grp + ")";
    req.session.flash("success", "✅ Beste 3e plaatsers automatisch toegewezen: " + text::html_escape(teams));
}

// POST action=now: the run goes to the scheduler's thread, so no request waits for the services.
void start_run(Request& req) {
    sync::Scheduler* scheduler = scheduler_of(req);
    if (!scheduler) {
        req.session.flash("danger", "Synchronisatie is niet beschikbaar.");
    } else if (scheduler->run_now() == sync::Scheduler::RunRequest::Queued) {
        req.session.flash("info", "▶ Synchronisatie gestart op de achtergrond. Het verslag verschijnt bij Status zodra ze klaar is.");
    } else {
        // Any answer other than Queued lands here, so no second run is promised.
        req.session.flash("info", "⏳ Er loopt al een synchronisatie. Het verslag verschijnt bij Status zodra ze klaar is.");
    }
}

// POST action=reset: only with automatic synchronisation off and no run under way, which would
// write the results straight back.
void reset(Request& req) {
    const sync::Scheduler* scheduler = scheduler_of(req);
    // Without a scheduler there can be no run under way, so the reset goes on to the next check.
    // That check belongs to the storage call, which reports by its result whether it wiped
    // anything.
    if (scheduler && scheduler->busy()) {
        req.session.flash("warning", "⏳ Er loopt een synchronisatie; wis de resultaten als die klaar is.");
    } else if (!storage::reset_results_unless_auto_sync()) {
        req.session.flash("danger", "⛔ Auto-sync AAN — reset uitgeschakeld.");
    } else {
        req.session.flash("success", "🗑 Alle resultaten gewist.");
    }
}

// POST action=sim_day. The simulations fill only matches without a result and say how many
// stored results they left alone.
void simulate_day(Request& req) {
    tournament::Rng rng = sync::fresh_rng();
    const sync::SimulatedDay done = sync::simulate_next_day(rng);
    // The day is absent when nothing was left to simulate; this return must stay ahead of the
    // dereference of done.day below.
    if (!done.day) {
        req.session.flash("info", "Alle groepswedstrijden zijn al gesimuleerd.");
        return;
    }
    const auto f = timefmt::fields(timefmt::parse_date(*done.day));
    const std::string day = fmt::format("{:02} {} {}", f.day, timefmt::month_abbr(f.month), f.year);
    req.session.flash("success", fmt::format("✅ Gesimuleerd: {} wedstrijden op {}. Standen en punten bijgewerkt.{}",
                                             done.matches, day, sync::kept_note(done.kept)));
}

// POST action=sim_all_groups.
void simulate_groups(Request& req) {
    tournament::Rng rng = sync::fresh_rng();
    const sync::SimulatedGroups done = sync::simulate_all_groups(rng);
    if (done.matches == 0) {
        req.session.flash("info", "Alle groepswedstrijden hebben al een uitslag; er is niets gesimuleerd.");
        return;
    }
    req.session.flash("success", fmt::format("✅ Volledige groepsfase gesimuleerd: {} wedstrijden. Standen bijgewerkt.{}",
                                             done.matches, sync::kept_note(done.kept)));
}

// POST action=sim_ko.
void simulate_knockout(Request& req) {
    tournament::Rng rng = sync::fresh_rng();
    const auto simulated = sync::simulate_ko(rng);
    if (!simulated) {
        req.session.flash("warning", text::html_escape(simulated.reason()));
        return;
    }
    const sync::SimulatedKo& done = simulated.value();
    // Zero simulated matches has two causes. If the kept results cover all knock-out matches,
    // nothing is open; if even one is missing from that count, the open ones are still waiting for
    // their teams.
    if (done.matches == 0 && done.kept == tournament::NUM_KO_MATCHES) {
        req.session.flash("info", "Alle KO-wedstrijden hebben al een uitslag; er is niets gesimuleerd.");
    } else if (done.matches == 0) {
        req.session.flash("warning", "Geen KO-wedstrijd te simuleren: van de open wedstrijden zijn de teams nog niet bekend.");
    } else {
        req.session.flash("success", fmt::format("✅ KO-fase gesimuleerd: {} wedstrijden. Gesimuleerde kampioen: 🏆 {}{}",
                                                 done.matches, text::html_escape(done.champion),
                                                 sync::kept_note(done.kept)));
    }
}

// The rows of the last connection test in stored order; absent when there is no readable test.
std::optional<ViewList> test_rows(const std::string& stored) {
    // With exceptions off, text that is no JSON gives a discarded value, which is no object
    // either. So a missing test and a damaged one both end as absent, and the page shows no test.
    const auto json = nlohmann::ordered_json::parse(stored, nullptr, /*allow_exceptions=*/false);
    if (!json.is_object()) return std::nullopt;
    ViewList rows;
    for (const auto& [code, value] : json.items()) {
        // A malformed entry is skipped by itself; the other sources keep their rows. The type
        // checks also keep the get calls below from throwing.
        if (!value.is_array() || value.size() != 2 || !value[0].is_string() || !value[1].is_string()) continue;
        const std::string status = value[0].get<std::string>();
        // An unknown status gets no icon and the same grey class as "skip".
        const char* icon = status == "ok" ? "✅" : status == "fail" ? "❌" : status == "skip" ? "⚪" : "";
        const char* cls = status == "ok" ? "text-success" : status == "fail" ? "text-danger" : "text-secondary";
        rows.push_back(View()
                           .set("code", code)
                           .set("label", sync::source_label(code))
                           .set("icon", icon)
                           .set("cls", cls)
                           .set("message", value[1].get<std::string>()));
    }
    return rows;
}

// Used by both the page and the polled status, so the two word the last run alike. The map needs
// only last_sync and last_sync_result; other keys are ignored and missing ones get the defaults. A
// missing scheduler counts as not busy.
nlohmann::json status_json(const Request& req, const std::map<std::string, std::string>& s) {
    const auto value = [&s](const char* key, const char* def) { return s.count(key) ? s.at(key) : std::string(def); };
    const sync::Scheduler* scheduler = scheduler_of(req);
    return {{"busy", scheduler && scheduler->busy()},
            {"last_sync", shown_time(value("last_sync", ""))},
            {"last_sync_result", value("last_sync_result", NEVER_SYNCED)}};
}

}  // namespace

// Outside the unnamed namespace because the reminders page calls it too. The result may be null,
// with no deployment or with one that has no scheduler, so callers test it before use.
sync::Scheduler* scheduler_of(const Request& req) { return req.deployment ? req.deployment->scheduler : nullptr; }

// GET, POST /admin/sync: the page; POST action=save|test_connection|auto_best3|now|reset|sim_day|
// sim_all_groups|sim_ko, each followed by a redirect back here. Administrator guard.
Response admin_sync(Request& req) {
    if (req.method == "POST") {
        const std::string action = req.form_value("action");
        if (action == "save") save_settings(req);
        else if (action == "test_connection") test_connection(req);
        else if (action == "auto_best3") assign_best3(req);
        else if (action == "now") start_run(req);
        else if (action == "reset") reset(req);
        else if (action == "sim_day") simulate_day(req);
        else if (action == "sim_all_groups") simulate_groups(req);
        else if (action == "sim_ko") simulate_knockout(req);
        // Reached for an unknown action too, which then changes nothing and leaves no message.
        // Redirecting after a POST means that reloading the page does not repeat the action.
        return Response::redirect(SYNC_PAGE);
    }

    auto s = storage::get_setting_vals({"auto_sync_enabled", "sync_interval_hours", "sync_source", "apifootball_api_key",
                                        "apifootball_league_id", "conn_test_results", "conn_test_time", "last_sync",
                                        "last_sync_result"});
    // The count test comes first because operator[] on a map inserts a missing key.
    const auto value = [&s](const char* key, const char* def) { return s.count(key) ? s[key] : std::string(def); };
    const bool active = value("auto_sync_enabled", "0") == "1";
    const std::string interval = value("sync_interval_hours", "");
    // Covers both an absent and an empty setting, with the same 4 that save_settings falls back
    // on. The options below are compared as text, so a stored "04" would select none.
    const std::string stored_interval = interval.empty() ? "4" : interval;

    ViewList intervals;
    for (int h : INTERVAL_CHOICES)
        intervals.push_back(View().set("hours", h).set("selected", std::to_string(h) == stored_interval));
    const auto rows = test_rows(value("conn_test_results", ""));
    // Built once and used for both the visible state and the script's data, so a run that ends
    // meanwhile cannot make the two disagree.
    const nlohmann::json status = status_json(req, s);

    // The API key itself never enters the view: the placeholder tells only whether one is stored,
    // with a fixed number of dots that does not give away its length.
    View view;
    view.set("enabled", active)
        .set("intervals", std::move(intervals))
        .set("source_espn", value("sync_source", "espn") == "espn")
        .set("source_apifootball", value("sync_source", "espn") == "apifootball")
        .set("key_placeholder", value("apifootball_api_key", "").empty() ? "nog niet ingesteld" : "••••••••")
        .set("league_id", value("apifootball_league_id", "1"))
        .set("has_test", rows.has_value())
        .set("test_time", value("conn_test_time", ""))
        .set("test_rows", rows.value_or(ViewList{}))
        .set("active", active)
        .set("interval", sync::interval_hours(stored_interval))
        .set("last_sync", status["last_sync"].get<std::string>())
        .set("last_sync_result", status["last_sync_result"].get<std::string>())
        .set("busy", status["busy"].get<bool>())
        .set("data", text::json_for_script(nlohmann::json{{"busy", status["busy"]}}.dump()));
    return pages::render_page(req, "Admin — Synchronisatie", web::page("admin_sync", view), SYNC_SCRIPTS);
}

// GET /admin/sync/status: {"busy", "last_sync", "last_sync_result"}, which the page asks for while
// a run is under way. Administrator guard.
Response admin_sync_status(Request& req) {
    const auto s = storage::get_setting_vals({"last_sync", "last_sync_result"});
    // The stored report is free text, so invalid UTF-8 is replaced here; otherwise dump would
    // throw and the poll would fail. The page's own script data holds just a boolean and needs no
    // such care.
    return Response::json_text(status_json(req, s).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

}  // namespace kp::admin
