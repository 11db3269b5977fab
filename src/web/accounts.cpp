/*
 * Handles the registration, sign-in and sign-out pages. Each form handler shows its page on GET
 * and checks the submitted fields on POST. The outcome lives in the session: pid and pname mark a
 * signed-in participant, admin marks the administrator. Registering sets none of these, since the
 * new row starts with approved 0 and inloggen refuses it until that changes.
 */
#include "web/accounts.hpp"

#include <regex>

#include "storage/db.hpp"
#include "storage/settings.hpp"
#include "util/password.hpp"
#include "util/text.hpp"
#include "web/render.hpp"

namespace kp::web {

namespace {

// The message goes into the session because the redirect starts a new request.
Response refuse(Request& req, const char* category, const char* message, const char* path) {
    req.session.flash(category, message);
    return Response::redirect(path);
}

// The first failing registration rule, as (category, message); null when all pass.
std::optional<std::pair<const char*, const char*>> registration_error(const std::string& name, const std::string& email,
                                                                      const std::string& pw, const std::string& pw2) {
    // Lengths count code points, not bytes, so "Zoë" is 3 although it takes four bytes.
    if (text::utf8_length(name) < 2) return std::pair{"warning", "Naam min. 2 tekens."};
    if (!valid_email(email)) return std::pair{"warning", "Ongeldig e-mailadres."};
    if (text::utf8_length(pw) < 6) return std::pair{"warning", "Wachtwoord min. 6 tekens."};
    if (pw != pw2) return std::pair{"warning", "Wachtwoorden komen niet overeen."};
    // The database lookup comes last, so it runs only for input that passed the other rules.
    if (storage::get_participant_by_email(email)) return std::pair{"danger", "E-mailadres al in gebruik."};
    return std::nullopt;
}

}  // namespace

bool valid_email(const std::string& email) {
    static const std::regex form(R"(^[^@]+@[^@]+\.[^@]+$)");
    return std::regex_match(email, form);
}

// GET, POST /registreren: the registration form; a new account waits for approval.
Response registreren(Request& req) {
    if (req.session.pid) return Response::redirect("/");
    if (req.method == "GET") return render_page(req, "Registreren", page("registreren", View()));

    const std::string name = text::trim(req.form_value("name"));
    // inloggen normalises the address in the same way; if the two differed, an account could be
    // stored under a form that sign-in never looks up. The passwords are taken as typed, spaces
    // included.
    const std::string email = text::lower_ascii(text::trim(req.form_value("email")));
    const std::string pw = req.form_value("password"), pw2 = req.form_value("password2");
    if (const auto err = registration_error(name, email, pw, pw2)) return refuse(req, err->first, err->second, "/registreren");

    auto db = storage::get_db();
    SQLite::Statement ins(db, "INSERT INTO participants (name, email, password_hash, approved) VALUES (?, ?, ?, 0)");
    ins.bind(1, name);
    ins.bind(2, email);
    ins.bind(3, password::hash(pw));
    ins.exec();
    return render_page(req, "Registratie ontvangen", page("registratie_ontvangen", View()));
}

// GET, POST /inloggen: participant sign-in; only approved accounts get in.
Response inloggen(Request& req) {
    if (req.session.pid) return Response::redirect("/");
    if (req.method == "GET") return render_page(req, "Inloggen", page("inloggen", View()));

    const std::string email = text::lower_ascii(text::trim(req.form_value("email")));
    const auto p = storage::get_participant_by_email(email);
    // An unknown address and a wrong password share one message, so the reply does not say which
    // of the two failed.
    if (!p || !password::verify(req.form_value("password"), p->password_hash))
        return refuse(req, "danger", "Onbekend e-mailadres of onjuist wachtwoord.", "/inloggen");
    // Checked after the password, so only someone who knows it is told that the account is
    // waiting.
    if (!p->approved) return refuse(req, "warning", "Je account wacht nog op goedkeuring van de beheerder.", "/inloggen");
    req.session.pid = p->id;
    req.session.pname = p->name;
    // Signing in as a participant ends an administrator sign-in held by the same session. The
    // reverse does not hold: admin_login leaves pid alone.
    req.session.admin = false;
    return Response::redirect("/voorspellingen");
}

// GET /uitloggen: ends participant and administrator sign-in alike.
Response uitloggen(Request& req) {
    req.session.clear();
    return Response::redirect("/");
}

// GET, POST /admin/login: the stored hash decides once set, else the start password.
Response admin_login(Request& req) {
    if (req.method == "POST") {
        const std::string given = req.form_value("pass");
        const std::string stored = storage::get_setting_val("admin_password_hash");
        const std::string start = req.deployment ? req.deployment->admin_pass : "";
        // With a stored hash the start password no longer counts. With neither set, the check for
        // an empty start password refuses every attempt; without it, an empty field would equal
        // the empty start password.
        const bool right = !stored.empty() ? password::verify(given, stored)
                                           : !start.empty() && password::equal(given, start);
        if (right) {
            req.session.admin = true;
            return Response::redirect("/admin");
        }
        // A wrong password does not redirect: control falls through to the same form that a GET
        // shows.
        req.session.flash("danger", "Verkeerd wachtwoord.");
    }
    return render_page(req, "Admin login", page("admin_login", View()));
}

// GET /admin/uitloggen: drops only the administrator flag.
Response admin_uitloggen(Request& req) {
    req.session.admin = false;
    return Response::redirect("/");
}

}  // namespace kp::web
