#include "host/routes.hpp"

#include "web/accounts.hpp"
#include "web/assets.hpp"
#include "web/guards.hpp"
// includes: prediction entry
// includes: public pages
// includes: administration

namespace kp::host {

using namespace web;

namespace {

// GET /ping: a diagnostic that touches neither the database nor the frame.
Response ping(Request&) { return Response::text("pong"); }

}  // namespace

const std::vector<Route>& routes() {
    static const std::vector<Route> table{
        {GET, "/ping", ping},
        {GET, "/static/(.+)", static_file},
        {GET, "/bg_football.png", bg_football},
        {GET, "/log", log_view},

        {GET_POST, "/registreren", registreren},
        {GET_POST, "/inloggen", inloggen},
        {GET, "/uitloggen", uitloggen},
        {GET_POST, "/admin/login", admin_login},
        {GET, "/admin/uitloggen", admin_uitloggen},

        // routes: prediction entry

        // routes: public pages

        // routes: administration
    };
    return table;
}

}  // namespace kp::host
