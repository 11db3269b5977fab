#include "admin/invitation.hpp"

#include "pages/frame.hpp"
#include "scoring/score.hpp"
#include "storage/settings.hpp"
#include "tournament/tournament.hpp"
#include "util/clock.hpp"
#include "util/text.hpp"
#include "util/timefmt.hpp"
#include "web/own_host.hpp"
#include "web/qr_svg.hpp"
#include "web/render.hpp"

namespace kp::admin {

using web::Request;
using web::Response;
using web::View;

namespace {

constexpr const char* INVITATION_SCRIPTS = R"(<script src="/static/js/invitation.js"></script>)";

// Only this machine can open it: the address names loopback (no network address was found, or
// the server listens on loopback only).
bool loopback_only(const std::string& address) {
    const auto scheme_end = address.find("://");
    if (scheme_end == std::string::npos) return false;
    const std::string host = address.substr(scheme_end + 3);
    return text::starts_with(host, "localhost:") || text::starts_with(host, "127.") || text::starts_with(host, "[::1]");
}

}  // namespace

View address_view(const Request& req) {
    const std::string address =
        req.deployment && req.deployment->site_address ? req.deployment->site_address() : std::string();
    View v;
    v.set("has_address", !address.empty());
    if (address.empty()) return v;
    return v.set("address", address)
        .set("qr", web::qr_svg(address, "QR-code van " + address))
        .set("not_reachable", loopback_only(address));
}

// GET /admin/uitnodiging: an A4 page to print and hang up: logo, address, QR code, stake and
// deadline. Administrator guard.
Response admin_uitnodiging(Request& req) {
    const auto logo = storage::get_setting_vals({"navbar_logo_url", "navbar_logo_text"});
    const std::string logo_url = web::logo_to_show(req, logo.count("navbar_logo_url") ? logo.at("navbar_logo_url") : "");
    const std::string logo_text = logo.count("navbar_logo_text") ? logo.at("navbar_logo_text") : storage::DEFAULT_LOGO_TEXT;
    static const auto deadline = clock::parse(tournament::DEADLINE);

    View view = address_view(req);
    view.set("logo_url", logo_url)
        .set("has_logo", !logo_url.empty())
        .set("logo_text", logo_text)
        .set("inleg", scoring::get_prizes().inleg)
        .set("deadline", timefmt::day_month_year_at_time(deadline));
    return pages::render_page(req, "Uitnodiging", web::page("admin_uitnodiging", view), INVITATION_SCRIPTS);
}

}  // namespace kp::admin
