#include "pages/accounts.hpp"

#include <initializer_list>

#include "pages/frame.hpp"
#include "storage/participants.hpp"
#include "storage/settings.hpp"
#include "util/password.hpp"
#include "util/refusal.hpp"
#include "util/text.hpp"
#include "web/forms.hpp"
#include "web/render.hpp"
#include "web/session.hpp"
#include "web/storage_failure.hpp"

namespace kp::pages {

using namespace web;

namespace {

constexpr const char* UNKNOWN_OR_WRONG = "Onbekend e-mailadres of onjuist wachtwoord.";
constexpr const char* WRONG_PASSWORD = "Verkeerd wachtwoord.";
constexpr const char* IN_USE = "E-mailadres al in gebruik.";

// Wrong or taken credentials are shown as danger, every other refusal as a warning.
void flash_refusal(Request& req, const std::string& reason) {
    const bool alarm = reason == UNKNOWN_OR_WRONG || reason == WRONG_PASSWORD || reason == IN_USE;
    req.session.flash(alarm ? "danger" : "warning", reason);
}

Response refuse(Request& req, const std::string& reason, const char* path) {
    flash_refusal(req, reason);
    return Response::redirect(path);
}

struct Field {
    const std::string& value;
    size_t max;
    const char* message;
};

// Limits come before every other rule, so no rule ever works through an over-long value.
kp::Checked<> within_limits(std::initializer_list<Field> fields) {
    for (const Field& f : fields)
        if (text::utf8_length(f.value) > f.max) return kp::Refusal{f.message};
    return {};
}

Field name_field(const std::string& v) { return {v, MAX_NAME, "Naam max. 60 tekens."}; }
Field email_field(const std::string& v) { return {v, MAX_EMAIL, "E-mailadres max. 254 tekens."}; }
Field password_field(const std::string& v) { return {v, MAX_PASSWORD, "Wachtwoord max. 256 tekens."}; }

// The first failing registration rule.
kp::Checked<> registration_check(const std::string& name, const std::string& email, const std::string& pw,
                                 const std::string& pw2) {
    if (text::utf8_length(name) < 2) return kp::Refusal{"Naam min. 2 tekens."};
    if (text::has_control(name)) return kp::Refusal{"Naam bevat ongeldige tekens."};
    if (!valid_email(email)) return kp::Refusal{"Ongeldig e-mailadres."};
    if (text::utf8_length(pw) < 6) return kp::Refusal{"Wachtwoord min. 6 tekens."};
    if (pw != pw2) return kp::Refusal{"Wachtwoorden komen niet overeen."};
    if (storage::get_participant_by_email(email)) return kp::Refusal{IN_USE};
    return {};
}

// The throttle's name of the administrator account; never an e-mail address, which has an "@".
constexpr const char* ADMIN_ACCOUNT = "admin";

// Counts this sign-in attempt against the client's address and the account tried; refused when
// either has used them up.
kp::Checked<> throttle_admits(const Request& req, const std::string& account) {
    if (!req.deployment) return {};
    const auto wait = req.deployment->sign_in_throttle->admit(req.remote_addr, account);
    if (!wait) return {};
    const long long minutes = (wait->count() + 59) / 60;
    return kp::Refusal{"Te veel mislukte inlogpogingen. Probeer het over " + std::to_string(minutes) +
                       (minutes == 1 ? " minuut" : " minuten") + " opnieuw."};
}

void sign_in_was_right(const Request& req, const std::string& account) {
    if (req.deployment) req.deployment->sign_in_throttle->succeeded(req.remote_addr, account);
}

// The administrator password check of a POST /admin/login; the generation it was checked under
// when right.
kp::Checked<long long> check_admin_password(Request& req) {
    if (!forms::text_fields_valid(req)) return kp::Refusal{forms::INVALID_TEXT};
    const std::string given = req.form_value("pass");
    if (const auto fits = within_limits({password_field(given)}); !fits) return kp::Refusal{fits.reason()};
    // The generation first: a new password stored between the two reads ends this sign-in at once.
    const long long gen = storage::get_session_gens(std::nullopt).admin;
    const std::string stored = storage::get_setting_val("admin_password_hash");
    // Only a stored hash costs a turn; the start password is a plain comparison.
    std::optional<password::Turn> turn = stored.empty() ? std::nullopt : password::Turn::try_take();
    if (!stored.empty() && !turn) return kp::Refusal{BUSY};
    if (const auto admitted = throttle_admits(req, ADMIN_ACCOUNT); !admitted) return kp::Refusal{admitted.reason()};
    const std::string start = req.deployment ? req.deployment->admin_pass : "";
    const bool right = turn ? turn->verify(given, stored) : !start.empty() && password::equal(given, start);
    if (!right) return kp::Refusal{WRONG_PASSWORD};
    sign_in_was_right(req, ADMIN_ACCOUNT);
    return gen;
}

}  // namespace

// Something without "@", one "@", then a part with a dot that has a character on either side.
// Checked by hand in one pass: a backtracking matcher recursed once per character, and a long
// address overflowed the worker's stack. Control characters are refused too, since an address
// ends up in mail headers.
bool valid_email(std::string_view email) {
    if (text::has_control(email)) return false;
    const size_t at = email.find('@');
    if (at == std::string_view::npos || at == 0 || email.find('@', at + 1) != std::string_view::npos) return false;
    const std::string_view domain = email.substr(at + 1);
    return domain.size() >= 3 && domain.substr(1, domain.size() - 2).find('.') != std::string_view::npos;
}

// GET, POST /registreren: the registration form; a new account waits for approval.
Response registreren(Request& req) {
    if (req.session.pid) return Response::redirect("/");
    if (req.method == "GET") return render_page(req, "Registreren", page("registreren", View()));

    if (!forms::text_fields_valid(req)) return refuse(req, forms::INVALID_TEXT, "/registreren");
    const std::string name = text::trim(req.form_value("name"));
    const std::string email = text::lower(text::trim(req.form_value("email")));
    const std::string pw = req.form_value("password"), pw2 = req.form_value("password2");
    if (const auto fits = within_limits({name_field(name), email_field(email), password_field(pw)}); !fits)
        return refuse(req, fits.reason(), "/registreren");
    if (const auto valid = registration_check(name, email, pw, pw2); !valid) return refuse(req, valid.reason(), "/registreren");

    auto turn = password::Turn::try_take();
    if (!turn) return refuse(req, BUSY, "/registreren");
    const std::string hash = turn->hash(pw);
    turn.reset();
    // The check above can race another registration of the same address; the insert cannot.
    if (!storage::insert_participant(name, email, hash)) return refuse(req, IN_USE, "/registreren");
    return render_page(req, "Registratie ontvangen", page("registratie_ontvangen", View()));
}

// GET, POST /inloggen: participant sign-in; only approved accounts get in. Failures count against
// the client's address and the address typed.
Response inloggen(Request& req) {
    if (req.session.pid) return Response::redirect("/");
    if (req.method == "GET") return render_page(req, "Inloggen", page("inloggen", View()));

    if (!forms::text_fields_valid(req)) return refuse(req, forms::INVALID_TEXT, "/inloggen");
    const std::string email = text::lower(text::trim(req.form_value("email")));
    const std::string pw = req.form_value("password");
    if (const auto fits = within_limits({email_field(email), password_field(pw)}); !fits)
        return refuse(req, fits.reason(), "/inloggen");

    auto turn = password::Turn::try_take();
    if (!turn) return refuse(req, BUSY, "/inloggen");
    if (const auto admitted = throttle_admits(req, email); !admitted) return refuse(req, admitted.reason(), "/inloggen");
    const auto p = storage::get_participant_by_email(email);
    // An unknown address is checked against a stand-in hash, so it answers no sooner.
    const bool right = turn->verify(pw, p ? p->password_hash : "");
    turn.reset();
    if (!right) return refuse(req, UNKNOWN_OR_WRONG, "/inloggen");
    sign_in_was_right(req, email);
    if (!p->approved) return refuse(req, "Je account wacht nog op goedkeuring van de beheerder.", "/inloggen");
    begin_participant_session(req.session, *p);
    return Response::redirect("/voorspellingen");
}

// POST /uitloggen: ends participant and administrator sign-in alike, here and on every other device
// (a copied cookie stops working too).
Response uitloggen(Request& req) {
    if (req.session.pid) end_participant_sessions(*req.session.pid);
    if (req.session.admin) end_admin_sessions();
    req.session.clear();
    return Response::redirect("/");
}

// GET, POST /admin/login: the stored hash decides once set, else the start password. Failures
// count against the client's address and the administrator account.
Response admin_login(Request& req) {
    if (req.method == "POST") {
        const auto gen = check_admin_password(req);
        if (gen) {
            begin_admin_session(req.session, gen.value());
            return Response::redirect("/admin");
        }
        flash_refusal(req, gen.reason());
    }
    return render_page(req, "Admin login", page("admin_login", View()));
}

// POST /admin/uitloggen: drops the administrator flag here and ends every other administrator
// session, so a copied cookie stops working too.
Response admin_uitloggen(Request& req) {
    if (req.session.admin) end_admin_sessions();
    req.session.admin = false;
    req.session.admin_gen = 0;
    return Response::redirect("/");
}

}  // namespace kp::pages
