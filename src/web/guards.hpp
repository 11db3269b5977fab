// Request guards, wrapped around handlers in the route table.
#pragma once
#include "web/router.hpp"

namespace kp::web {

// Participant pages: no session -> /inloggen; a deleted participant -> session cleared, info flash.
Handler login_required(Handler h);
// Administrator pages and actions: without the admin flag -> /admin/login.
Handler admin_required(Handler h);
// JSON saves: the same checks, answered 401 {"ok": false, "error": ..., "signIn": <sign-in page>}
// instead of a redirect, so the page keeps the work it could not save, says why and where to sign in.
Handler login_required_json(Handler h);
Handler admin_required_json(Handler h);
// Public pages: a session naming a deleted participant is cleared without a message.
void clear_stale_session(Request& req);

}  // namespace kp::web
