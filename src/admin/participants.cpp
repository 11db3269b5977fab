#include "admin/participants.hpp"

#include <optional>
#include <vector>

#include "pages/frame.hpp"
#include "scoring/locks.hpp"
#include "storage/participants.hpp"
#include "tournament/tournament.hpp"
#include "util/password.hpp"
#include "util/text.hpp"
#include "web/render.hpp"

namespace kp::admin {

using web::Request;
using web::Response;
using web::View;
using web::ViewList;

namespace {

constexpr const char* PARTICIPANTS_PAGE = "/admin/deelnemers";
constexpr const char* PARTICIPANTS_SCRIPTS = R"(<script src="/static/js/admin_deelnemers.js"></script>)";

View completeness_badge(const char* label, long long count, long long total) {
    const bool full = count >= total, some = count > 0;
    return View()
        .set("label", label)
        .set("tip", std::string(label) + ": " + std::to_string(count) + "/" + std::to_string(total))
        .set("icon", full ? "✓" : some ? "~" : "✗")
        .set("full", full)
        .set("partial", !full && some)
        .set("none", !some);
}

// "Name" with the name escaped: the quotes are the program's markup.
std::string quoted(const std::string& name) { return "\"" + text::html_escape(name) + "\""; }

// Reads, or changes, the participant named by the id in the path: the row (as it was before a
// change), or absent for an unknown or unreadable id.
template <typename Operation>
std::optional<storage::Participant> in_path(const Request& req, Operation operation) {
    const auto id = text::parse_int(req.params.at(0));
    if (!id) return std::nullopt;
    return operation(*id);
}

std::optional<storage::Participant> participant_in_path(const Request& req) {
    return in_path(req, [](long long id) { return storage::get_participant_by_id(id); });
}

// Eight lower-case letters and digits from libsodium's strong source, easy to pass on.
std::string suggest_password() { return password::random(8, "abcdefghijklmnopqrstuvwxyz0123456789"); }

// A tab or line break inside a field would break the one-line-per-participant layout.
std::string export_field(std::string s) {
    for (char& c : s)
        if (c == '\t' || c == '\n' || c == '\r') c = ' ';
    return s;
}

}  // namespace

// GET, POST /admin/deelnemers: the pending and approved lists; POST action=lock_all|unlock_all.
// Administrator guard.
Response admin_deelnemers(Request& req) {
    if (req.method == "POST") {
        const std::string action = req.form_value("action");
        if (action == "lock_all") {
            storage::set_lock_all(true);
            req.session.flash("success", "🔒 Alle voorspellingen vergrendeld — niemand kan meer aanpassen.");
        } else if (action == "unlock_all") {
            storage::set_lock_all(false);
            req.session.flash("success", "🔓 Vergrendeling opgeheven — iedereen kan weer aanpassen (tot de deadline).");
        }
        return Response::redirect(PARTICIPANTS_PAGE);
    }

    const bool forced = scoring::force_locked();
    const bool deadline = scoring::deadline_passed();
    const bool lock_in_force = forced || deadline;

    ViewList pending, approved;
    for (const auto& row : storage::participant_summaries()) {
        const storage::Participant& p = row.participant;
        View v;
        v.set("id", p.id).set("name", p.name).set("email", p.email);
        if (!p.approved) {
            pending.push_back(v.set("created", text::utf8_prefix(p.created_at, 16)));
            continue;
        }
        const bool open = !lock_in_force || p.unlocked;
        v.set("created", text::utf8_prefix(p.created_at, 10))
            .set("open", open)
            .set("badges", ViewList{completeness_badge("Wedstr.", row.matches, tournament::NUM_GROUP_MATCHES),
                                    completeness_badge("Groepen", row.groups, tournament::NUM_GROUPS),
                                    completeness_badge("KO", row.ko, tournament::NUM_KO_MATCHES)});
        approved.push_back(std::move(v));
    }

    View view;
    view.set("forced", forced)
        .set("deadline_only", !forced && deadline)
        .set("open_notice", !lock_in_force)
        .set("has_pending", !pending.empty())
        .set("pending", std::move(pending))
        .set("has_approved", !approved.empty())
        .set("approved", std::move(approved));
    return pages::render_page(req, "Admin — Deelnemers", web::page("admin_deelnemers", view), PARTICIPANTS_SCRIPTS);
}

// POST /admin/deelnemer/<id>/goedkeuren: the participant may sign in from now on. Administrator guard.
Response admin_goedkeuren(Request& req) {
    if (const auto p = in_path(req, storage::approve_participant)) {
        req.session.flash("success", quoted(p->name) + " is goedgekeurd en kan nu inloggen.");
    }
    return Response::redirect(PARTICIPANTS_PAGE);
}

// POST /admin/deelnemer/<id>/verwijder: rejects a registration or deletes a participant with their
// predictions. Administrator guard.
Response admin_verwijder(Request& req) {
    if (const auto p = in_path(req, storage::delete_participant)) {
        req.session.flash("success", quoted(p->name) + " verwijderd.");
    }
    return Response::redirect(PARTICIPANTS_PAGE);
}

// POST /admin/deelnemer/<id>/betaling/<state>: state 0 = not paid, anything else = paid; back to the
// prize page, where the payment list is. Administrator guard.
Response admin_betaling(Request& req) {
    const auto state = text::parse_int(req.params.at(1));
    const bool paid = !state || *state != 0;  // digits too long to read are still "not 0"
    if (const auto p = in_path(req, [&](long long id) { return storage::set_paid(id, paid); })) {
        req.session.flash("success", quoted(p->name) + " gemarkeerd als " + (paid ? "betaald." : "niet betaald."));
    }
    return Response::redirect("/admin/prijzen");
}

// POST /admin/deelnemer/<id>/toggle-lock: lets one participant edit despite a lock, or withdraws
// that. Without a lock in force everyone is open already, so nothing changes. Administrator guard.
Response admin_toggle_lock(Request& req) {
    const auto p = participant_in_path(req);
    if (!p) return Response::redirect(PARTICIPANTS_PAGE);
    if (!scoring::is_locked()) {
        req.session.flash("info", "Niets gewijzigd voor " + quoted(p->name) +
                                      ": er geldt nog geen vergrendeling, dus iedereen kan vrij aanpassen tot de "
                                      "deadline of tot 🔒 Alles vergrendelen.");
    } else if (p->unlocked == 0) {
        storage::set_unlocked(p->id, true);
        req.session.flash("success", "✅ " + quoted(p->name) + " ontgrendeld — mag nu aanpassen.");
    } else {
        storage::set_unlocked(p->id, false);
        req.session.flash("success", "🔒 " + quoted(p->name) + " vergrendeld.");
    }
    return Response::redirect(PARTICIPANTS_PAGE);
}

// GET, POST /admin/deelnemer/<id>/reset-wachtwoord: form with a fresh suggestion; POST new_pw sets
// the password (at least 4 characters after trimming). Administrator guard.
Response admin_reset_wachtwoord(Request& req) {
    const auto p = participant_in_path(req);
    if (!p) {
        req.session.flash("danger", "Deelnemer niet gevonden.");
        return Response::redirect(PARTICIPANTS_PAGE);
    }
    if (req.method == "POST") {
        const std::string pw = text::trim(req.form_value("new_pw"));
        if (text::utf8_length(pw) < 4) {
            req.session.flash("warning", "Wachtwoord min. 4 tekens.");
            return Response::redirect(req.path);
        }
        // The old password may be known to someone else: every session of the participant ends.
        storage::set_password_hash(p->id, password::hash(pw));
        req.session.flash("success", "✅ Wachtwoord van <b>" + text::html_escape(p->name) + "</b> gewijzigd.");
        return Response::redirect(PARTICIPANTS_PAGE);
    }

    View view;
    view.set("id", p->id).set("name", p->name).set("email", p->email).set("suggestion", suggest_password());
    return pages::render_page(req, "Wachtwoord resetten", web::page("admin_wachtwoord_reset", view));
}

// GET /admin/export/deelnemers: "name<TAB>email" per participant, by name in byte order, as a
// download. Administrator guard.
Response admin_export_deelnemers(Request&) {
    std::string out;
    for (const auto& c : storage::participant_contacts()) {
        if (!out.empty()) out += '\n';
        out += export_field(c.name) + '\t' + export_field(c.email);
    }
    Response res = Response::text(std::move(out));
    res.headers.emplace_back("Content-Disposition", "attachment; filename=deelnemers_kopbalpot.txt");
    return res;
}

}  // namespace kp::admin
