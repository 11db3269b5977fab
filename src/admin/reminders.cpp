/*
 * Finds approved participants whose predictions are unfinished and mails them a reminder: at
 * planned moments, on request for chosen ids, or as a test to one address. Each of these paths
 * first gathers the stored SMTP settings, site address and deadline into one Sending, and then
 * mails one recipient at a time. The scheduled path compares the stored schedule with a sent log
 * keyed by moment id, and adds a moment to that log once its mails have been tried. The two manual
 * paths return a result text and leave the log alone.
 */
#include "admin/reminders.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "storage/participants.hpp"
#include "storage/secrets.hpp"
#include "storage/settings.hpp"
#include "tournament/tournament.hpp"
#include "util/clock.hpp"
#include "util/log.hpp"
#include "util/timefmt.hpp"

namespace kp::admin {
namespace {

using nlohmann::json;

// The stored SMTP settings with their defaults, the password in plain text.
SmtpSettings stored_smtp_settings(const std::string& ca_file) {
    const auto s = storage::get_setting_vals({"smtp_host", "smtp_port", "smtp_user", "smtp_pass", "smtp_from", "smtp_tls"});
    // The default applies only to a key that is absent; a value stored as empty text stays empty.
    const auto value = [&s](const char* key, const std::string& def) { return s.count(key) ? s.at(key) : def; };
    SmtpSettings smtp;
    smtp.host = value("smtp_host", "");
    smtp.port = value("smtp_port", "587");
    smtp.user = value("smtp_user", "");
    try {
        smtp.pass = storage::unprotect_secret(value("smtp_pass", ""));
    } catch (const std::runtime_error&) {
        // Rethrown as SmtpError because send_now and send_test catch only that type and show its
        // text as their result.
        throw SmtpError("het opgeslagen wachtwoord is op deze machine onleesbaar; sla het opnieuw op");
    }
    smtp.from = value("smtp_from", smtp.user);
    smtp.tls = value("smtp_tls", "1");
    smtp.ca_file = ca_file;
    return smtp;
}

// The group-stage deadline as the mail shows it: "11 Jun 2026 20:00".
std::string deadline_text() {
    const auto t = clock::parse(tournament::DEADLINE);
    // Dropping 11 characters removes the ten of the date and the separator, which leaves "20:00".
    return timefmt::day_month_year(t) + " " + timefmt::iso_minutes(t).substr(11);
}

// The settings read once per sending, so every mail of one run goes out alike.
struct Sending {
    SmtpSettings smtp;
    std::string site_url, deadline;
};

Sending stored_sending(const std::string& ca_file) {
    const auto site = storage::get_setting_vals({"site_url"});
    return {stored_smtp_settings(ca_file), site.count("site_url") ? site.at("site_url") : DEFAULT_SITE_URL, deadline_text()};
}

void send_one(const Sending& s, const IncompleteParticipant& p) {
    _send_reminder_email(s.smtp, p.email, p.name, p.missing, s.deadline, s.site_url);
}

// A JSON value that counts as present: anything but null, false, 0, "" and an empty array or object.
bool non_empty(const json& v) {
    if (v.is_null()) return false;
    if (v.is_boolean()) return v.get<bool>();
    if (v.is_number()) return v != 0;
    if (v.is_string() || v.is_array() || v.is_object()) return !v.empty();
    return true;
}

json parse_or_discarded(const std::string& stored, const char* when_empty) {
    // Text that is not valid JSON gives a discarded value, which is neither array nor object, so
    // the callers' type checks reject it without an exception.
    return json::parse(stored.empty() ? when_empty : stored, nullptr, /*allow_exceptions=*/false);
}

// The text of a JSON string or number; empty for anything else.
std::string text_of(const json& v) {
    if (v.is_string()) return v.get<std::string>();
    // A numeric id 7 becomes "7", the form it needs to match a key of the sent log, since JSON
    // object keys are strings.
    if (v.is_number()) return v.dump();
    return "";
}

}  // namespace

std::vector<IncompleteParticipant> _get_incomplete_participants() {
    std::vector<IncompleteParticipant> out;
    for (const auto& s : storage::participant_summaries()) {
        if (s.participant.approved != 1) continue;
        IncompleteParticipant p{s.participant.id, s.participant.name, s.participant.email, {}, s.matches, s.groups, s.ko};
        if (p.mp < TOTAL_MATCHES) p.missing.push_back("wedstrijden");
        if (p.gp < TOTAL_GROUPS) p.missing.push_back("groepen");
        if (p.ko < TOTAL_KO) p.missing.push_back("ko");
        if (!p.missing.empty()) out.push_back(std::move(p));
    }
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
    return out;
}

// Empty text counts as an empty schedule, while anything other than a JSON array gives nullopt.
// Entries without a usable send_at are skipped.
std::optional<std::vector<PlannedMoment>> read_schedule(const std::string& stored) {
    const json schedule = parse_or_discarded(stored, "[]");
    if (!schedule.is_array()) return std::nullopt;
    std::vector<PlannedMoment> out;
    for (const auto& e : schedule) {
        if (!e.is_object()) continue;
        const std::string send_at = text_of(e.value("send_at", json()));
        if (send_at.empty()) continue;
        // A moment without an id is known by its send_at text, so changing that time makes it a
        // new moment for the log.
        const std::string id = e.contains("id") ? text_of(e["id"]) : send_at;
        out.push_back({id, send_at});
    }
    return out;
}

// Nullopt keeps a damaged log apart from an empty one: read as empty, it would make every past
// moment due again.
std::optional<std::map<std::string, LogEntry>> read_sent_log(const std::string& stored) {
    const json log = parse_or_discarded(stored, "{}");
    if (!log.is_object()) return std::nullopt;
    std::map<std::string, LogEntry> out;
    for (const auto& [id, e] : log.items()) {
        if (!non_empty(e)) continue;
        LogEntry entry;
        // An entry such as true still marks its moment as sent; only the details keep their
        // defaults.
        if (e.is_object()) {
            entry.sent_at = text_of(e.value("sent_at", json()));
            const json count = e.value("count", json());
            if (count.is_number_integer()) entry.count = count.get<long long>();
        }
        out[id] = entry;
    }
    return out;
}

void _scheduler_send_reminders(const std::string& ca_file) {
    try {
        const auto s = storage::get_setting_vals(
            {"reminder_schedule_enabled", "reminder_schedule", "smtp_host", "reminder_sent_log"});
        const auto value = [&s](const char* key) { return s.count(key) ? s.at(key) : std::string(); };
        if (value("reminder_schedule_enabled") != "1" || value("smtp_host").empty()) return;
        const auto schedule = read_schedule(value("reminder_schedule"));
        const auto sent = read_sent_log(value("reminder_sent_log"));
        if (!schedule || schedule->empty() || !sent) return;

        const std::string now = timefmt::iso_minutes(clock::now());
        std::optional<std::vector<IncompleteParticipant>> incomplete;
        std::optional<Sending> sending;
        for (const auto& moment : *schedule) {
            // Text comparison follows time order as long as send_at has the layout of iso_minutes.
            // The cut to 16 characters drops seconds: 09:00:30 becomes 09:00 and is due from 09:00
            // on. Lateness has no limit, so a missed moment goes out at the next run.
            if (now < moment.send_at.substr(0, 16) || sent->count(moment.id)) continue;
            if (!incomplete) incomplete = _get_incomplete_participants();
            // Unreadable settings throw to the outer catch before anything is logged, so the
            // moment stays due for the next run.
            if (!sending) sending = stored_sending(ca_file);
            json errors = json::array();
            for (const auto& p : *incomplete) {
                try {
                    send_one(*sending, p);
                } catch (const SmtpError& e) {
                    // One failed mail does not stop the rest, and the moment is still logged, so
                    // failed recipients are not retried for it.
                    errors.push_back(p.name + ": " + e.what());
                }
            }
            // The count covers everyone addressed, failures included: five recipients with two
            // failures give count 5 and two errors.
            const json entry = {{"sent_at", now}, {"count", incomplete->size()}, {"errors", errors}};
            // Only this moment's entry is written, inside one transaction: a log cleared meanwhile stays cleared.
            storage::update_setting_val("reminder_sent_log", "{}", [&](const std::string& stored) -> std::optional<std::string> {
                json log = parse_or_discarded(stored, "{}");
                if (!log.is_object()) return std::nullopt;
                log[moment.id] = entry;
                // Names and error texts may hold invalid UTF-8, on which dump throws by default;
                // the moment would then stay unlogged and be mailed again.
                return log.dump(-1, ' ', false, json::error_handler_t::replace);
            });
        }
    } catch (const std::exception& e) {
        log::error("herinneringen", e.what());
    }
}

sync::Scheduler::JobResult send_now(const std::set<long long>& pids, const std::string& ca_file) {
    if (pids.empty()) return {false, ""};
    std::optional<Sending> sending;
    try {
        sending = stored_sending(ca_file);
    } catch (const SmtpError& e) {
        return {false, e.what()};
    }
    int sent = 0, failed = 0;
    for (const auto& p : _get_incomplete_participants()) {
        // Chosen ids that are unapproved or complete by now are passed over without counting as
        // failures.
        if (!pids.count(p.id)) continue;
        try {
            send_one(*sending, p);
            ++sent;
        } catch (const SmtpError&) {
            ++failed;
        }
    }
    // One delivered mail is enough for success: three sent and one failed reports 3.
    if (sent > 0) return {true, std::to_string(sent) + " herinneringen verstuurd."};
    if (failed > 0) return {false, std::to_string(failed) + " mislukt."};
    return {false, ""};
}

sync::Scheduler::JobResult send_test(const std::string& address, const std::string& ca_file) {
    try {
        const Sending sending = stored_sending(ca_file);
        // Passing all three codes makes the test mail show the full list of parts, whatever the
        // participants have filled in.
        _send_reminder_email(sending.smtp, address, "Test", {"wedstrijden", "groepen", "ko"}, sending.deadline, sending.site_url);
    } catch (const SmtpError& e) {
        return {false, e.what()};
    }
    return {true, "Test-mail verstuurd naar " + address + "."};
}

}  // namespace kp::admin
