/*
 * Serves four administrator pages, each with one handler that shows the page and takes its form. A
 * handler reads the form fields, checks them, stores the result with storage::save_admin_settings
 * under its own AdminAction, leaves a flash message and redirects. The prize and points pages
 * leave out a number that fails setting_number and save the rest, while the port and password
 * pages show their form again and store nothing when a check fails. Two orders matter: port.cfg is
 * written before the app_port setting, and the new password hash is stored before the
 * administrator sessions are ended and this one is begun again.
 */
#include "admin/config.hpp"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include "pages/accounts.hpp"
#include "pages/frame.hpp"
#include "scoring/points.hpp"
#include "scoring/visibility.hpp"
#include "storage/admin_log.hpp"
#include "storage/participants.hpp"
#include "storage/settings.hpp"
#include "util/files.hpp"
#include "util/password.hpp"
#include "util/paths.hpp"
#include "util/text.hpp"
#include "web/forms.hpp"
#include "web/render.hpp"
#include "web/session.hpp"

namespace kp::admin {

using web::Request;
using web::Response;
using web::View;
using web::ViewList;

namespace {

// Larger amounts, percentages or points mean nothing to a pool, and the pot (participants times
// the fee) times a percentage must stay far from overflowing.
constexpr long long MAX_SETTING_NUMBER = 1'000'000;
// The default serves both for a stored setting that does not parse and for a form without the
// field. The bounds are also spelled out in the message of admin_poort, so they change together.
constexpr int DEFAULT_PORT = 5000, MIN_PORT = 1024, MAX_PORT = 65535;
// Compared with the length of the trimmed password; the refusal in admin_wachtwoord repeats the
// number in its text.
constexpr size_t MIN_ADMIN_PASSWORD = 6;

// A whole number from 0 to MAX_SETTING_NUMBER as its text; absent for anything else.
std::optional<std::string> setting_number(const std::string& field) {
    // Both ends are allowed: "0" and "1000000" pass, while "-1", "1000001" and "abc" give nothing.
    const auto n = text::parse_int(field);
    if (!n || *n < 0 || *n > MAX_SETTING_NUMBER) return std::nullopt;
    // Written from the parsed number, not copied from the field, so the stored text is in plain
    // decimal form.
    return std::to_string(*n);
}

// Ties a form key and its label to two fields of scoring::Prizes through member pointers, so that
// one loop can read the percentage and the amount of any prize as p.*row.pct and p.*row.amount.
struct PrizeRow {
    const char* key;
    const char* label;
    long long scoring::Prizes::*pct;
    long long scoring::Prizes::*amount;
};
// The order here is the order on the page. The keys are listed again in the POST branch of
// admin_prijzen, so a new prize needs an entry in both places.
constexpr PrizeRow PRIZE_ROWS[] = {
    {"pct_1e", "🥇 1e plaats", &scoring::Prizes::pct_1e, &scoring::Prizes::prijs_1e},
    {"pct_2e", "🥈 2e plaats", &scoring::Prizes::pct_2e, &scoring::Prizes::prijs_2e},
    {"pct_3e", "🥉 3e plaats", &scoring::Prizes::pct_3e, &scoring::Prizes::prijs_3e},
    {"pct_schutter", "🎯 Beste schutter", &scoring::Prizes::pct_schutter, &scoring::Prizes::prijs_schutter},
    {"pct_troost", "🥄 Troostprijs", &scoring::Prizes::pct_troost, &scoring::Prizes::prijs_troost},
};

// Display order and labels of the points table. Each key is looked up in the table with at(), so
// it has to exist there; the finalist bonus is passed to the page separately.
constexpr std::pair<const char*, const char*> POINT_ROWS[] = {
    {"exact_score", "Juiste scorelijn"},
    {"correct_winner", "Juiste winnaar / gelijkspel"},
    {"group_1", "Groepspositie 1 (winnaar)"},
    {"group_2", "Groepspositie 2"},
    {"group_3", "Groepspositie 3"},
    {"group_4", "Groepspositie 4"},
    {"r32", "Knock-out Ronde van 32"},
    {"r16", "Knock-out Ronde van 16"},
    {"qf", "Knock-out Kwartfinale"},
    {"sf", "Knock-out Halve finale"},
    {"final", "Knock-out Finale"},
};

// An empty or unreadable setting gives 5000, so the form has a number to show before a port was
// ever saved.
long long stored_port() {
    const auto n = text::parse_int(storage::get_setting_val("app_port"));
    return n.value_or(DEFAULT_PORT);
}

// Takes text instead of a number so that a refused entry can be put back in the field as it was
// typed.
Response port_page(Request& req, const std::string& value) {
    View view;
    view.set("port", value);
    return pages::render_page(req, "Admin — Poort", web::page("admin_poort", view));
}

// Hands the page the place where the start password is configured, not the password itself.
// Without a deployment the location is empty and has_location is false.
Response password_page(Request& req) {
    View view;
    view.set("start_password_location", req.deployment ? req.deployment->admin_pass_location : "");
    view.set("has_location", req.deployment && !req.deployment->admin_pass_location.empty());
    return pages::render_page(req, "Admin wachtwoord", web::page("admin_wachtwoord", view));
}

// The current administrator password: the stored hash once there is one, else the start password.
bool is_admin_password(const Request& req, const std::string& given) {
    const std::string stored = storage::get_setting_val("admin_password_hash");
    // From the moment a hash is stored, its verdict is final: a password that fails it is not
    // tried against the start password.
    if (!stored.empty()) return password::verify(given, stored);
    const std::string start = req.deployment ? req.deployment->admin_pass : "";
    // An empty start password matches nothing; otherwise an empty entry would be accepted on a
    // pool that has neither a hash nor a start password.
    return !start.empty() && password::equal(given, start);
}

}  // namespace

// GET, POST /admin/prijzen: entry fee and the division of the pot, the pot, payments and the best
// scorer so far; POST inleg, pct_1e .. pct_troost. Administrator guard.
Response admin_prijzen(Request& req) {
    if (req.method == "POST") {
        std::vector<std::pair<std::string, std::string>> values;
        for (const char* key : {"inleg", "pct_1e", "pct_2e", "pct_3e", "pct_schutter", "pct_troost"}) {
            // A missing field counts as 0 and is saved as such, but a field that is present and
            // invalid adds no pair. Without pct_3e in the form the third prize becomes 0; with
            // pct_3e=abc it is left out of the save.
            const std::string field = req.form.count(key) ? req.form_value(key) : "0";
            if (const auto number = setting_number(field)) values.emplace_back(key, *number);
        }
        storage::save_admin_settings(storage::AdminAction::Prizes, values);
        req.session.flash("success", "Prijsverdeling opgeslagen.");
        // Redirecting after the save means that reloading the page repeats a GET and not the form
        // post.
        return Response::redirect("/admin/prijzen");
    }

    const auto state = pages::pool_state(req);
    // A reference into the pool state, so state has to stay alive for as long as p is used.
    const scoring::Prizes& p = state->prizes;
    ViewList prizes;
    long long pct_total = 0, amount_total = 0;
    for (const auto& row : PRIZE_ROWS) {
        prizes.push_back(View()
                             .set("key", row.key)
                             .set("label", row.label)
                             .set("pct", p.*row.pct)
                             .set("amount", p.*row.amount));
        // The sum decides the complete flag below: 50 + 25 + 15 + 5 + 5 makes 100 and is complete,
        // 95 or 105 is not.
        pct_total += p.*row.pct;
        amount_total += p.*row.amount;
    }
    auto members = storage::approved_members();
    // The id settles equal names. std::sort does not keep the order of equal elements, so without
    // it two namesakes could change places.
    std::sort(members.begin(), members.end(), [](const auto& a, const auto& b) { return a.name != b.name ? a.name < b.name : a.id < b.id; });
    ViewList payments;
    for (const auto& m : members) payments.push_back(View().set("id", m.id).set("name", m.name).set("paid", m.paid));
    ViewList scorers;
    // Takes the first five entries in the order the pool state gives them; fewer are shown when
    // there are fewer.
    for (size_t i = 0; i < state->exact.size() && i < 5; ++i) {
        const auto& e = state->exact[i];
        scorers.push_back(View().set("rank", e.rank).set("name", e.name).set("exact", e.exact));
    }

    View view;
    // has_payments and has_scorers are set before their lists are moved into the view, since a
    // moved-from list no longer tells whether it had rows.
    view.set("inleg", p.inleg)
        .set("prizes", std::move(prizes))
        .set("pct_total", pct_total)
        .set("amount_total", amount_total)
        .set("complete", pct_total == 100)
        .set("n_total", p.n_total)
        .set("n_paid", p.n_paid)
        .set("n_unpaid", p.n_total - p.n_paid)
        .set("pot", p.pot)
        .set("has_payments", !payments.empty())
        .set("payments", std::move(payments))
        .set("has_scorers", !scorers.empty())
        .set("scorers", std::move(scorers));
    return pages::render_page(req, "Admin — Prijsverdeling", web::page("admin_prijzen", view));
}

// GET, POST /admin/punten: the points table and the finalist bonus with the maximum they allow;
// POST the keys of DEFAULT_PTS, stored in one transaction. Administrator guard.
Response admin_punten(Request& req) {
    if (req.method == "POST") {
        std::vector<std::pair<std::string, std::string>> values;
        // The default table supplies the keys to look for, so other form fields are ignored. A
        // value that setting_number rejects is skipped without stopping the others.
        for (const auto& [key, def] : storage::DEFAULT_PTS())
            if (const auto number = setting_number(req.form_value(key))) values.emplace_back(key, *number);
        // Both switches are written on every save. A browser sends nothing for an unticked box, so
        // absence has to be stored as "0" or the switch could not be turned off.
        values.emplace_back("bonus_finalist_enabled", req.form_value("bonus_finalist_enabled").empty() ? "0" : "1");
        values.emplace_back("hide_preds_until_deadline", req.form_value("hide_preds_until_deadline") == "1" ? "1" : "0");
        storage::save_admin_settings(storage::AdminAction::Points, values);
        req.session.flash("success", "Puntenverdeling opgeslagen.");
        return Response::redirect("/admin/punten");
    }

    const scoring::PointsTable pts = scoring::get_pts();
    ViewList rows;
    for (const auto& [key, label] : POINT_ROWS) rows.push_back(View().set("key", key).set("label", label).set("value", pts.at(key)));
    // Twelve groups of four play 6 matches each, hence 72 scorelines, plus four positions per
    // group. With 5 for a scoreline and 3, 2, 1, 1 for the positions: 72 * 5 + 12 * 7 = 444.
    const long long group_max = 72 * pts.at("exact_score") + 12 * (pts.at("group_1") + pts.at("group_2") + pts.at("group_3") + pts.at("group_4"));
    // One term per round, times its number of matches, 31 in all. With 1, 2, 3, 4 and 5 points
    // from r32 to final: 16 + 16 + 12 + 8 + 5 = 57.
    const long long ko_max = 16 * pts.at("r32") + 8 * pts.at("r16") + 4 * pts.at("qf") + 2 * pts.at("sf") + pts.at("final");
    // The switch sits in the points table as a number. The bonus amount goes to the page either
    // way, but counts in total_max only when the switch is on.
    const bool bonus_on = pts.at("bonus_finalist_enabled") != 0;
    const long long bonus = pts.at("bonus_finalist_pts");

    View view;
    view.set("rows", std::move(rows))
        .set("bonus_on", bonus_on)
        .set("bonus", bonus)
        .set("group_max", group_max)
        .set("ko_max", ko_max)
        .set("total_max", group_max + ko_max + (bonus_on ? bonus : 0))
        .set("hide_on", scoring::hide_preds_until_deadline());
    return pages::render_page(req, "Admin — Puntenverdeling", web::page("admin_punten", view));
}

// GET, POST /admin/poort: the port for the next start; POST poort is stored in app_port and written
// to port.cfg, which the start-up reads. The running server keeps its port. Administrator guard.
Response admin_poort(Request& req) {
    if (req.method == "GET") return port_page(req, std::to_string(stored_port()));

    const std::string field = req.form.count("poort") ? req.form_value("poort") : std::to_string(DEFAULT_PORT);
    const auto port = text::parse_int(field);
    // What a refused form shows again: the typed text cut to a length of 20, or an empty field
    // when the request's text is not valid.
    const std::string shown = web::forms::text_fields_valid(req) ? text::utf8_prefix(field, 20) : "";
    if (!port) {
        req.session.flash("danger", "Ongeldig poortnummer.");
        return port_page(req, shown);
    }
    // The bounds themselves are accepted: 1024 and 65535 pass, 80 and 70000 do not.
    if (*port < MIN_PORT || *port > MAX_PORT) {
        req.session.flash("warning", "Poort moet tussen 1024 en 65535 liggen.");
        return port_page(req, shown);
    }
    // The file first: a port that the next start would not read must not look saved.
    create_private_directory(paths().machine_dir);
    const std::string file = (files::to_path(paths().machine_dir) / "port.cfg").string();
    std::error_code error;
    if (!files::replace(file, std::to_string(*port) + "\n", error)) {
        // A flash text can carry markup, so the path and the system's message are escaped before
        // they go in. Returning here leaves app_port as it was.
        req.session.flash("danger", "Poort niet opgeslagen: " + text::html_escape(file) + " kon niet worden geschreven (" +
                                        text::html_escape(error.message()) + ").");
        return port_page(req, shown);
    }
    storage::save_admin_settings(storage::AdminAction::Port, {{"app_port", std::to_string(*port)}});
    req.session.flash("success", "✅ Poort gewijzigd naar " + std::to_string(*port) + ". Herstart de app om dit actief te maken.");
    return Response::redirect("/admin");
}

// GET, POST /admin/wachtwoord: a new administrator password; POST huidig, nieuw, nieuw2. The change
// ends every other administrator session. Administrator guard.
Response admin_wachtwoord(Request& req) {
    if (req.method == "GET") return password_page(req);

    if (!web::forms::text_fields_valid(req)) {
        req.session.flash("warning", web::forms::INVALID_TEXT);
        return password_page(req);
    }
    const std::string current = req.form_value("huidig");
    // The new password is checked and hashed without surrounding white space; the current one is
    // compared exactly as entered.
    const std::string fresh = text::trim(req.form_value("nieuw")), repeated = text::trim(req.form_value("nieuw2"));
    // Holds the flash category and text of the first check that fails; empty means the change may
    // go ahead.
    std::optional<std::pair<const char*, const char*>> refusal;
    // The length test comes first, so an overlong entry is turned down without the work of
    // verifying it, and with the same message as a wrong password.
    if (text::utf8_length(current) > pages::MAX_PASSWORD || !is_admin_password(req, current))
        refusal = {"danger", "Huidig wachtwoord onjuist."};
    else if (text::utf8_length(fresh) < MIN_ADMIN_PASSWORD)
        refusal = {"warning", "Nieuw wachtwoord moet minimaal 6 tekens zijn."};
    else if (text::utf8_length(fresh) > pages::MAX_PASSWORD)  // the sign-in form would not take it
        refusal = {"warning", "Nieuw wachtwoord max. 256 tekens."};
    else if (fresh != repeated)
        refusal = {"warning", "Wachtwoorden komen niet overeen."};
    if (refusal) {
        req.session.flash(refusal->first, refusal->second);
        return password_page(req);
    }

    storage::save_admin_settings(storage::AdminAction::AdminPassword, {{"admin_password_hash", password::hash(fresh)}});
    // Whoever knew the old password is signed out everywhere; this session goes on under the new one.
    web::end_admin_sessions();
    // The admin value is read after the sessions were ended, so this session is begun with the one
    // that holds from then on. Read earlier, it could be signed out with the rest.
    web::begin_admin_session(req.session, storage::get_session_gens(std::nullopt).admin);
    req.session.flash("success", "✅ Admin wachtwoord gewijzigd.");
    return Response::redirect("/admin");
}

}  // namespace kp::admin
