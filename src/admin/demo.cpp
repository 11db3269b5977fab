#include "admin/demo.hpp"

#include <fmt/format.h>

#include <stdexcept>

#include "sync/demo.hpp"
#include "sync/simulation.hpp"
#include "util/text.hpp"

namespace kp::admin {

using web::Request;
using web::Response;

// POST /admin/demo: creates the missing demo participants and redraws the predictions of all
// five. The flash names where the demo password is configured, never the password. Administrator guard.
Response admin_demo(Request& req) {
    if (!req.deployment || req.deployment->demo_pass.empty()) throw std::logic_error("no demo password is configured");
    tournament::Rng rng = sync::fresh_rng();
    const int created = sync::create_demo(req.deployment->demo_pass, rng);
    const std::string msg = created > 0 ? fmt::format("{} nieuwe demo-deelnemers aangemaakt", created)
                                        : "Demo-deelnemers waren al aanwezig — voorspellingen ververst";
    req.session.flash("success", "✅ " + msg + ". Inloggen: wachtwoord = <code>" +
                                     text::html_escape(req.deployment->demo_pass_location) + "</code>");
    return Response::redirect("/admin");
}

// POST /admin/demo/verwijder: deletes the demo participants with their predictions. Administrator guard.
Response admin_demo_verwijder(Request& req) {
    const int removed = sync::remove_demo();
    req.session.flash("success", fmt::format("{} demo-deelnemers verwijderd.", removed));
    return Response::redirect("/admin");
}

}  // namespace kp::admin
