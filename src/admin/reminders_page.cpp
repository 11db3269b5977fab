#include "admin/reminders_page.hpp"

#include <nlohmann/json.hpp>

#include "admin/reminders.hpp"
#include "admin/sync_page.hpp"
#include "pages/frame.hpp"
#include "storage/admin_log.hpp"
#include "storage/logo.hpp"
#include "storage/secrets.hpp"
#include "storage/settings.hpp"
#include "sync/scheduler.hpp"
#include "util/refusal.hpp"
#include "util/text.hpp"
#include "web/render.hpp"

namespace kp::admin {

using web::Request;
using web::Response;
using web::View;
using web::ViewList;

namespace {

constexpr const char* PAGE = "/admin/herinnering";
constexpr const char* REMINDERS_SCRIPTS = R"(<script src="/static/js/admin_herinnering.js"></script>)";
constexpr const char* BUSY = "Er wordt al verstuurd; probeer het opnieuw zodra dat klaar is.";

// What a POST ends with: a success text (empty when nothing was done), or a sending under way;
// or why it was refused.
struct Done {
    std::string text = {};
    std::optional<long long> job = {};
};
using Outcome = Checked<Done>;

std::string ca_file_of(const Request& req) { return req.deployment ? req.deployment->smtp_ca_file : ""; }

// Sendings run on the scheduler's thread: a mail to many participants would hold this worker.
Outcome queue(const Request& req, std::function<sync::Scheduler::JobResult()> job) {
    sync::Scheduler* scheduler = scheduler_of(req);
    if (!scheduler) return Refusal{"Versturen is niet beschikbaar."};
    const auto id = scheduler->post(std::move(job));
    if (!id) return Refusal{BUSY};
    return Done{.job = id};
}

// Valid UTF-8 without control characters, within `max` bytes.
bool acceptable_field(const std::string& s, size_t max) {
    return s.size() <= max && text::valid_utf8(s) && !text::has_control(s);
}

// POST action=save_smtp: every field trimmed and stored in one transaction; an empty password
// keeps the stored one.
Outcome save_smtp(const Request& req) {
    const auto field = [&req](const char* name) { return text::trim(req.form_value(name)); };
    const std::string host = field("smtp_host"), port = field("smtp_port"), user = field("smtp_user"),
                      pass = field("smtp_pass"), from = field("smtp_from"), tls = field("smtp_tls"), site = field("site_url");
    if (!acceptable_field(host, 253) || !acceptable_field(user, 254) || !acceptable_field(pass, 256) ||
        !acceptable_field(from, 254) || !acceptable_field(site, 2048))
        return Refusal{"Ongeldige invoer."};
    const auto port_number = text::parse_int(port);
    if (!port_number || *port_number < 1 || *port_number > 65535 || port.size() > 5)
        return Refusal{"Poort moet een getal van 1 tot 65535 zijn."};
    if (tls != "1" && tls != "ssl" && tls != "0") return Refusal{"Kies een beveiliging uit de lijst."};
    if (!from.empty() && !is_plain_address(from)) return Refusal{"Afzender e-mailadres is ongeldig."};
    if (!storage::valid_site_url(site)) return Refusal{"Site URL moet met http:// of https:// beginnen."};

    std::vector<std::pair<std::string, std::string>> values{
        {"smtp_host", host}, {"smtp_port", port}, {"smtp_user", user}, {"smtp_from", from}, {"smtp_tls", tls}, {"site_url", site}};
    if (!pass.empty()) values.emplace_back("smtp_pass", storage::protect_secret(pass));
    storage::save_admin_settings(storage::AdminAction::Smtp, values);
    return Done{"SMTP-instellingen opgeslagen."};
}

// POST action=test_smtp.
Outcome test_smtp(const Request& req) {
    const std::string to = text::trim(req.form_value("test_to"));
    if (!acceptable_field(to, 254)) return Refusal{"Ongeldige invoer."};
    return queue(req, [to, ca = ca_file_of(req)] { return send_test(to, ca); });
}

// POST action=send_now with the repeated field pids.
Outcome send_now(const Request& req) {
    if (storage::get_setting_val("smtp_host").empty()) return Refusal{"SMTP niet geconfigureerd."};
    std::set<long long> pids;  // a repeated id mails once
    for (const auto& v : req.form_values("pids"))
        if (const auto id = text::parse_int(v)) pids.insert(*id);
    if (pids.empty()) return Done{};
    return queue(req, [pids, ca = ca_file_of(req)] { return admin::send_now(pids, ca); });
}

// A moment as the date-and-time input sends it, YYYY-MM-DDTHH:MM (seconds are cut off).
std::optional<std::string> moment(const std::string& value) {
    if (value.size() != 16 && !(value.size() == 19 && value[16] == ':')) return std::nullopt;
    const std::string m = value.substr(0, 16);
    for (size_t i = 0; i < m.size(); ++i) {
        const char expected = i == 4 || i == 7 ? '-' : i == 10 ? 'T' : i == 13 ? ':' : '0';
        if (expected == '0' ? !(m[i] >= '0' && m[i] <= '9') : m[i] != expected) return std::nullopt;
    }
    try {
        clock::parse(value);
    } catch (const std::invalid_argument&) {
        return std::nullopt;
    }
    return m;
}

// POST action=save_schedule; then a check at once, so a moment already passed does not wait for the next cycle.
Outcome save_schedule(const Request& req) {
    nlohmann::json schedule = nlohmann::json::array();
    for (const auto& raw : req.form_values("sched_datetime")) {
        const std::string value = text::trim(raw);
        if (value.empty()) continue;
        const auto m = moment(value);
        if (!m) return Refusal{"Ongeldig tijdstip: " + text::utf8_prefix(value, 40)};
        schedule.push_back({{"id", *m}, {"send_at", *m}});
    }
    storage::save_admin_settings(storage::AdminAction::Reminders, {{"reminder_schedule_enabled", req.form.count("schedule_enabled") ? "1" : "0"},
                                {"reminder_schedule", schedule.dump()}});
    if (sync::Scheduler* scheduler = scheduler_of(req))
        scheduler->post([ca = ca_file_of(req)] {
            _scheduler_send_reminders(ca);
            return sync::Scheduler::JobResult{true, ""};
        });
    return Done{"Planning opgeslagen."};
}

Outcome post_action(Request& req) {
    const std::string action = req.form_value("action");
    if (action == "save_smtp") return save_smtp(req);
    if (action == "test_smtp") return test_smtp(req);
    if (action == "send_now") return send_now(req);
    if (action == "save_schedule") return save_schedule(req);
    if (action == "clear_log") {
        storage::save_setting_val("reminder_sent_log", "{}");
        return Done{"Verzendlog gewist."};
    }
    return Done{};
}

// Back to the page with the sending to wait for, the success text, or else the refusal (empty
// when nothing was done).
std::string target(const Outcome& o) {
    if (o && o->job) return std::string(PAGE) + "?job=" + std::to_string(*o->job);
    if (o && !o->text.empty()) return std::string(PAGE) + "?ok=" + text::url_encode(o->text);
    return std::string(PAGE) + "?err=" + text::url_encode(o ? "" : o.reason());
}

ViewList badges(const IncompleteParticipant& p) {
    ViewList out;
    for (const auto& code : p.missing) {
        const bool m = code == "wedstrijden", g = code == "groepen";
        out.push_back(View()
                          .set("label", m ? "Wedstr." : g ? "Groepen" : "KO")
                          .set("count", m ? p.mp : g ? p.gp : p.ko)
                          .set("total", m ? TOTAL_MATCHES : g ? TOTAL_GROUPS : TOTAL_KO));
    }
    return out;
}

}  // namespace

// GET, POST /admin/herinnering: SMTP settings and a test mail, the incomplete participants with a
// sending by hand, the planned moments and their log. GET ok|err: an outcome to show; job: a
// sending to show the outcome of, or to wait for. POST action=save_smtp|test_smtp|send_now|
// save_schedule|clear_log, each redirected back here. Administrator guard.
Response admin_herinnering(Request& req) {
    if (req.method == "POST") return Response::redirect(target(post_action(req)));

    std::string ok = req.query_value("ok"), err = req.query_value("err");
    const sync::Scheduler* scheduler = scheduler_of(req);
    const auto job = scheduler ? scheduler->last_job() : sync::Scheduler::JobState{};
    if (job.id != 0 && req.query_value("job") == std::to_string(job.id) && job.done)
        (job.result.ok ? ok : err) = job.result.text;
    const bool busy = job.id != 0 && !job.done;

    auto s = storage::get_setting_vals({"smtp_host", "smtp_port", "smtp_user", "smtp_pass", "smtp_from", "smtp_tls",
                                        "site_url", "reminder_schedule_enabled", "reminder_schedule", "reminder_sent_log"});
    const auto value = [&s](const char* key, const std::string& def = "") { return s.count(key) ? s[key] : def; };
    const std::string tls = value("smtp_tls", "1");
    ViewList tls_options;
    for (const auto& [v, label] : {std::pair{"1", "STARTTLS (poort 587)"}, {"ssl", "SSL (poort 465)"}, {"0", "Geen"}})
        tls_options.push_back(View().set("value", v).set("label", label).set("selected", tls == v));

    ViewList incomplete;
    for (const auto& p : _get_incomplete_participants())
        incomplete.push_back(View().set("id", p.id).set("name", p.name).set("email", p.email).set("badges", badges(p)));

    // An unreadable planning or log (a hand-edited database, an old backup) shows as empty and can be saved over.
    std::string unreadable;
    auto schedule = read_schedule(value("reminder_schedule"));
    auto sent = read_sent_log(value("reminder_sent_log"));
    if (!schedule) unreadable = "De opgeslagen planning is onleesbaar; sla de planning opnieuw op.";
    if (!sent) unreadable += std::string(unreadable.empty() ? "" : " ") + "De verzendlog is onleesbaar; wis de log.";
    ViewList moments;
    for (const auto& m : schedule.value_or(std::vector<PlannedMoment>{})) {
        std::string shown = m.send_at;
        std::replace(shown.begin(), shown.end(), 'T', ' ');
        View row;
        row.set("send_at", m.send_at).set("shown", shown);
        if (sent && sent->count(m.id)) {
            const LogEntry& e = sent->at(m.id);
            row.set("sent", true).set("sent_at", e.sent_at.substr(0, 16)).set("count", e.count);
        }
        moments.push_back(std::move(row));
    }

    View view;
    view.set("ok", ok)
        .set("has_ok", !ok.empty())
        .set("err", err)
        .set("has_err", !err.empty())
        .set("busy", busy)
        .set("unreadable", unreadable)
        .set("has_unreadable", !unreadable.empty())
        .set("smtp_set", !value("smtp_host").empty())
        .set("host", value("smtp_host"))
        .set("port", value("smtp_port", "587"))
        .set("user", value("smtp_user"))
        .set("pass_placeholder", value("smtp_pass").empty() ? "nog niet ingesteld" : "••••••••")
        .set("from", value("smtp_from", value("smtp_user")))
        .set("tls_options", std::move(tls_options))
        .set("site_url", value("site_url", DEFAULT_SITE_URL))
        .set("incomplete_count", static_cast<long long>(incomplete.size()))
        .set("incomplete_count_nonzero", !incomplete.empty())
        .set("incomplete", std::move(incomplete))
        .set("schedule_enabled", value("reminder_schedule_enabled", "0") == "1")
        .set("has_moments", !moments.empty())
        .set("moments", std::move(moments))
        .set("data", text::json_for_script(nlohmann::json{{"busy", busy}}.dump()));
    return pages::render_page(req, "Admin — Herinneringen", web::page("admin_herinnering", view), REMINDERS_SCRIPTS);
}

// GET /admin/herinnering/status: {"busy"}, which the page asks for while a sending is under way.
// Administrator guard.
Response admin_herinnering_status(Request& req) {
    const sync::Scheduler* scheduler = scheduler_of(req);
    const auto job = scheduler ? scheduler->last_job() : sync::Scheduler::JobState{};
    return Response::json_text(nlohmann::json{{"busy", job.id != 0 && !job.done}}.dump());
}

}  // namespace kp::admin
