#include "host/routes.hpp"

#include "pages/accounts.hpp"
#include "web/assets.hpp"
#include "web/guards.hpp"
#include "web/static_files.hpp"
// includes: prediction entry
#include "admin/results.hpp"
#include "pages/predictions.hpp"
// includes: public pages
#include "pages/home.hpp"
#include "pages/info.hpp"
#include "pages/profile.hpp"
#include "pages/standings.hpp"
// includes: administration
#include "admin/dashboard.hpp"
#include "admin/participants.hpp"
// includes: community
#include "community/chat.hpp"
#include "community/reactions.hpp"
// includes: result synchronisation
#include "admin/sync_page.hpp"
// includes: simulation and demo data
#include "admin/demo.hpp"
// includes: insight
#include "pages/chances.hpp"
#include "pages/tv.hpp"
// includes: reminders
#include "admin/reminders_page.hpp"
// includes: dashboard
#include "pages/dashboard.hpp"
#include "pages/dashboard_details.hpp"
#include "pages/overview.hpp"
// includes: trust
#include "admin/invitation.hpp"
#include "admin/logbook.hpp"
#include "pages/corrections.hpp"
// includes: pool configuration and backup
#include "admin/backup.hpp"
#include "admin/config.hpp"
#include "admin/logo.hpp"

namespace kp::host {

using namespace web;

namespace {

// GET /ping: a diagnostic that touches neither the database nor the frame.
Response ping(Request&) { return Response::text("pong"); }

}  // namespace

const std::vector<Route>& routes() {
    static const std::vector<Route> table{
        {GET, "/ping", ping},
        {GET, "/static/<path>", static_file},
        {GET, "/bg_football.png", bg_football},
        {GET, "/log", log_view},

        {GET_POST, "/registreren", pages::registreren},
        {GET_POST, "/inloggen", pages::inloggen},
        {POST, "/uitloggen", pages::uitloggen, Kind::Action},
        {GET_POST, "/admin/login", pages::admin_login},
        {POST, "/admin/uitloggen", pages::admin_uitloggen, Kind::Action},

        // routes: prediction entry
        {GET, "/voorspellingen", login_required(pages::voorspellingen)},
        {GET, "/voorspellingen/wedstrijden", login_required(pages::wedstrijden)},
        {POST, "/voorspellingen/wedstrijden", login_required_json(pages::save_wedstrijden), Kind::JsonSave},
        {POST, "/voorspellingen/testdata", login_required(pages::testdata)},
        {GET, "/voorspellingen/knockout", login_required(pages::knockout)},
        {POST, "/voorspellingen/knockout", login_required_json(pages::save_knockout), Kind::JsonSave},
        {GET, "/admin/groepen", admin_required(admin::admin_groepen)},
        {POST, "/admin/groepen", admin_required_json(admin::save_admin_groepen), Kind::JsonSave},
        {GET, "/admin/knockout", admin_required(admin::admin_knockout)},
        {POST, "/admin/knockout", admin_required_json(admin::save_admin_knockout), Kind::JsonSave},

        // routes: public pages
        {GET, "/", pages::index},
        {GET, "/groepstanden", pages::groepstanden},
        {GET, "/poulestanden", pages::poulestanden},
        {GET, "/stand", pages::stand},
        {GET, "/deelnemer/<int>", pages::deelnemer},
        {GET, "/reglement", pages::reglement},
        {GET, "/groepen", pages::groepen},
        {GET, "/schema", pages::schema},

        // routes: administration
        {GET, "/admin", admin_required(admin::admin_dashboard)},
        {GET_POST, "/admin/deelnemers", admin_required(admin::admin_deelnemers)},
        {POST, "/admin/deelnemer/<int>/goedkeuren", admin_required(admin::admin_goedkeuren), Kind::Action},
        {POST, "/admin/deelnemer/<int>/verwijder", admin_required(admin::admin_verwijder), Kind::Action},
        {POST, "/admin/deelnemer/<int>/betaling/<int>", admin_required(admin::admin_betaling), Kind::Action},
        {POST, "/admin/deelnemer/<int>/toggle-lock", admin_required(admin::admin_toggle_lock), Kind::Action},
        {GET_POST, "/admin/deelnemer/<int>/reset-wachtwoord", admin_required(admin::admin_reset_wachtwoord)},
        {GET, "/admin/export/deelnemers", admin_required(admin::admin_export_deelnemers)},

        // routes: community. A poll writes the caller's presence, so it is an action (no HEAD, no
        // other sites). The reaction paths are split into group, index and action by their handlers.
        {POST, "/chat/ping", login_required(community::chat_ping), Kind::Action},
        {GET, "/chat/messages", login_required(community::chat_messages), Kind::Action},
        {POST, "/chat/send", login_required(community::chat_send), Kind::JsonSave},
        {POST, "/chat/clear", admin_required(community::chat_clear), Kind::Action},
        {GET, "/reacties/<path>", login_required(community::reacties)},
        {POST, "/reacties/<path>", login_required(community::reacties_post), Kind::JsonSave},

        // routes: result synchronisation
        {GET_POST, "/admin/sync", admin_required(admin::admin_sync)},
        {GET, "/admin/sync/status", admin_required(admin::admin_sync_status)},

        // routes: simulation and demo data (the simulations themselves are actions of /admin/sync)
        {POST, "/admin/demo", admin_required(admin::admin_demo)},
        {POST, "/admin/demo/verwijder", admin_required(admin::admin_demo_verwijder)},
        // routes: insight
        {GET, "/schema.ics", pages::schema_ics},
        {GET, "/tv", pages::tv},
        {GET, "/manifest.webmanifest", web_manifest},
        // routes: chances
        {GET, "/kansen", pages::kansen},
        // routes: reminders
        {GET_POST, "/admin/herinnering", admin_required(admin::admin_herinnering)},
        {GET, "/admin/herinnering/status", admin_required(admin::admin_herinnering_status)},
        // routes: dashboard
        {GET, "/dashboard", login_required(pages::dashboard)},
        {GET, "/dashboard/kampioen", login_required(pages::dashboard_kampioen)},
        {GET, "/dashboard/consensus", login_required(pages::dashboard_consensus)},
        {GET, "/dashboard/h2h", login_required(pages::dashboard_h2h)},
        {GET, "/dashboard/badges", login_required(pages::dashboard_badges)},
        {GET, "/dashboard/rangwisseling", login_required(pages::dashboard_rangwisseling)},
        {GET, "/voorspellingen/overzicht", pages::voorspellingen_overzicht},
        // routes: trust
        {GET, "/admin/logboek", admin_required(admin::admin_logboek)},
        {GET, "/admin/uitnodiging", admin_required(admin::admin_uitnodiging)},
        {GET, "/correcties", pages::correcties},
        // routes: pool configuration and backup. A logo is at most 512 KiB; a larger upload up to
        // the limit still gets the page's own message.
        {GET, "/admin/logo", admin_required(admin::admin_logo)},
        {POST, "/admin/logo", admin_required(admin::admin_logo), Kind::Upload, 2 * 1024 * 1024},
        {GET_POST, "/admin/prijzen", admin_required(admin::admin_prijzen)},
        {GET_POST, "/admin/punten", admin_required(admin::admin_punten)},
        {GET_POST, "/admin/poort", admin_required(admin::admin_poort)},
        {GET_POST, "/admin/wachtwoord", admin_required(admin::admin_wachtwoord)},
        {GET, "/admin/export/json", admin_required(admin::admin_export_json)},
        {GET, "/admin/import/json", admin_required(admin::admin_import_json)},
        {POST, "/admin/import/json", admin_required(admin::admin_import_json), Kind::Upload, 32 * 1024 * 1024},
    };
    return table;
}

}  // namespace kp::host
