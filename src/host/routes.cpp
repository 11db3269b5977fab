#include "host/routes.hpp"

#include "web/accounts.hpp"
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

        {GET_POST, "/registreren", registreren},
        {GET_POST, "/inloggen", inloggen},
        {GET, "/uitloggen", uitloggen, Kind::Action},
        {GET_POST, "/admin/login", admin_login},
        {GET, "/admin/uitloggen", admin_uitloggen, Kind::Action},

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
        {GET, "/admin/deelnemer/<int>/goedkeuren", admin_required(admin::admin_goedkeuren), Kind::Action},
        {GET, "/admin/deelnemer/<int>/verwijder", admin_required(admin::admin_verwijder), Kind::Action},
        {GET, "/admin/deelnemer/<int>/betaling/<int>", admin_required(admin::admin_betaling), Kind::Action},
        {GET, "/admin/deelnemer/<int>/toggle-lock", admin_required(admin::admin_toggle_lock), Kind::Action},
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
    };
    return table;
}

}  // namespace kp::host
