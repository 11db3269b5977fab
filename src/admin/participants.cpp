#include "admin/participants.hpp"

#include <string_view>
#include <vector>

#include "scoring/locks.hpp"
#include "storage/db.hpp"
#include "storage/settings.hpp"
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
constexpr const char* SCRIPTS = R"(<script src="/static/js/admin_deelnemers.js"></script>)";

struct Row {
    long long id = 0;
    std::string name, email, created_at;
    bool approved = false, unlocked = false;
    long long matches = 0, groups = 0, ko = 0;
};

// Everyone with their prediction counts in one query; the subqueries use each table's key index.
std::vector<Row> read_rows() {
    auto db = storage::get_db();
    SQLite::Statement q(db, R"(SELECT p.id, p.name, p.email, p.approved, p.unlocked, p.created_at,
        (SELECT COUNT(*) FROM match_preds m WHERE m.participant_id = p.id),
        (SELECT COUNT(*) FROM group_preds g WHERE g.participant_id = p.id),
        (SELECT COUNT(*) FROM ko_preds k WHERE k.participant_id = p.id AND k.winner IS NOT NULL AND k.winner <> '')
        FROM participants p ORDER BY p.approved DESC, p.created_at DESC, p.id DESC)");
    std::vector<Row> rows;
    while (q.executeStep()) {
        Row r;
        r.id = q.getColumn(0).getInt64();
        r.name = q.getColumn(1).getText();
        r.email = q.getColumn(2).getText();
        r.approved = q.getColumn(3).getInt() != 0;
        r.unlocked = q.getColumn(4).getInt() != 0;
        r.created_at = q.getColumn(5).getText();
        r.matches = q.getColumn(6).getInt64();
        r.groups = q.getColumn(7).getInt64();
        r.ko = q.getColumn(8).getInt64();
        rows.push_back(std::move(r));
    }
    return rows;
}

// The first n code points, so a cut never splits a character.
std::string first_chars(const std::string& s, size_t n) {
    size_t i = 0;
    for (size_t count = 0; i < s.size() && count < n; ++count) {
        ++i;
        while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
    }
    return s.substr(0, i);
}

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

bool force_locked() { return storage::get_setting_val("force_locked", "0") == "1"; }

// The participant named by the id in the path; absent for an unknown or unreadable id.
std::optional<storage::Participant> participant_in_path(const Request& req) {
    const auto id = text::parse_int(req.params.at(0));
    if (!id) return std::nullopt;
    return storage::get_participant_by_id(*id);
}

void set_column(long long pid, const char* sql, int value) {
    auto db = storage::get_db();
    SQLite::Statement q(db, sql);
    q.bind(1, value);
    q.bind(2, static_cast<int64_t>(pid));
    q.exec();
}

// Clears every individual unlock and sets lock-all on or off.
void set_lock_all(bool on) {
    {
        auto db = storage::get_db();
        db.exec("UPDATE participants SET unlocked = 0 WHERE approved = 1");
    }
    storage::save_setting_val("force_locked", on ? "1" : "0");
}

// The participant and their predictions go together; chat, reactions and settings stay.
void delete_participant(long long pid) {
    static const char* const STATEMENTS[] = {
        "DELETE FROM match_preds WHERE participant_id = ?",
        "DELETE FROM group_preds WHERE participant_id = ?",
        "DELETE FROM ko_preds WHERE participant_id = ?",
        "DELETE FROM participants WHERE id = ?",
    };
    auto db = storage::get_db();
    SQLite::Transaction tx(db);
    for (const char* sql : STATEMENTS) {
        SQLite::Statement q(db, sql);
        q.bind(1, static_cast<int64_t>(pid));
        q.exec();
    }
    tx.commit();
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
            set_lock_all(true);
            req.session.flash("success", "🔒 Alle voorspellingen vergrendeld — niemand kan meer aanpassen.");
        } else if (action == "unlock_all") {
            set_lock_all(false);
            req.session.flash("success", "🔓 Vergrendeling opgeheven — iedereen kan weer aanpassen (tot de deadline).");
        }
        return Response::redirect(PARTICIPANTS_PAGE);
    }

    const bool forced = force_locked();
    const bool deadline = scoring::deadline_passed();
    const bool lock_in_force = forced || deadline;

    ViewList pending, approved;
    for (const Row& r : read_rows()) {
        View v;
        v.set("id", r.id).set("name", r.name).set("email", r.email);
        if (!r.approved) {
            pending.push_back(v.set("created", first_chars(r.created_at, 16)));
            continue;
        }
        const bool open = !lock_in_force || r.unlocked;
        v.set("created", first_chars(r.created_at, 10))
            .set("open", open)
            .set("badges", ViewList{completeness_badge("Wedstr.", r.matches, 72), completeness_badge("Groepen", r.groups, 12),
                                    completeness_badge("KO", r.ko, 31)});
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
    return web::render_page(req, "Admin — Deelnemers", web::page("admin_deelnemers", view), SCRIPTS);
}

// GET /admin/deelnemer/<id>/goedkeuren: the participant may sign in from now on. Administrator guard.
Response admin_goedkeuren(Request& req) {
    if (const auto p = participant_in_path(req)) {
        set_column(p->id, "UPDATE participants SET approved = ? WHERE id = ?", 1);
        req.session.flash("success", quoted(p->name) + " is goedgekeurd en kan nu inloggen.");
    }
    return Response::redirect(PARTICIPANTS_PAGE);
}

// GET /admin/deelnemer/<id>/verwijder: rejects a registration or deletes a participant with their
// predictions. Administrator guard.
Response admin_verwijder(Request& req) {
    if (const auto p = participant_in_path(req)) {
        delete_participant(p->id);
        req.session.flash("success", quoted(p->name) + " verwijderd.");
    }
    return Response::redirect(PARTICIPANTS_PAGE);
}

// GET /admin/deelnemer/<id>/betaling/<state>: state 0 = not paid, anything else = paid; back to the
// prize page, where the payment list is. Administrator guard.
Response admin_betaling(Request& req) {
    if (const auto p = participant_in_path(req)) {
        const auto state = text::parse_int(req.params.at(1));
        const bool paid = !state || *state != 0;  // digits too long to read are still "not 0"
        set_column(p->id, "UPDATE participants SET paid = ? WHERE id = ?", paid ? 1 : 0);
        req.session.flash("success", quoted(p->name) + " gemarkeerd als " + (paid ? "betaald." : "niet betaald."));
    }
    return Response::redirect("/admin/prijzen");
}

// GET /admin/deelnemer/<id>/toggle-lock: lets one participant edit despite a lock, or withdraws
// that. Without a lock in force everyone is open already, so nothing changes. Administrator guard.
Response admin_toggle_lock(Request& req) {
    const auto p = participant_in_path(req);
    if (!p) return Response::redirect(PARTICIPANTS_PAGE);
    if (!scoring::is_locked()) {
        req.session.flash("info", "Niets gewijzigd voor " + quoted(p->name) +
                                      ": er geldt nog geen vergrendeling, dus iedereen kan vrij aanpassen tot de "
                                      "deadline of tot 🔒 Alles vergrendelen.");
    } else if (p->unlocked == 0) {
        set_column(p->id, "UPDATE participants SET unlocked = ? WHERE id = ?", 1);
        req.session.flash("success", "✅ " + quoted(p->name) + " ontgrendeld — mag nu aanpassen.");
    } else {
        set_column(p->id, "UPDATE participants SET unlocked = ? WHERE id = ?", 0);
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
    return web::render_page(req, "Wachtwoord resetten", web::page("admin_wachtwoord_reset", view));
}

// GET /admin/export/deelnemers: "name<TAB>email" per participant, by name in byte order, as a
// download. Administrator guard.
Response admin_export_deelnemers(Request&) {
    auto db = storage::get_db();
    SQLite::Statement q(db, "SELECT name, email FROM participants ORDER BY name, email, id");
    std::string out;
    while (q.executeStep()) {
        if (!out.empty()) out += '\n';
        out += export_field(q.getColumn(0).getText()) + '\t' + export_field(q.getColumn(1).getText());
    }
    Response res = Response::text(std::move(out));
    res.headers.emplace_back("Content-Disposition", "attachment; filename=deelnemers_kopbalpot.txt");
    return res;
}

}  // namespace kp::admin
