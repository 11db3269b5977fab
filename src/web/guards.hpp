// Request guards, wrapped around handlers in the route table.
#pragma once
#include "web/router.hpp"

namespace kp::web {

// Participant pages: no session -> /inloggen; a deleted participant -> session cleared, info flash.
Endpoint login_required(Handler h);
// Administrator pages and actions: without the admin flag -> /admin/login.
Endpoint admin_required(Handler h);
// JSON saves: the same checks, answered 401 {"ok": false, "error": ..., "signIn": <sign-in page>}
// instead of a redirect, so the page keeps the work it could not save, says why and where to sign in.
Endpoint login_required_json(Handler h);
Endpoint admin_required_json(Handler h);
// Whether a session could pass the guard, judged from what the cookie claims: the web layer asks
// this before it reads a request body, so that nobody uploads to a page they cannot use. The
// guard itself still decides, on the session with its generations checked.
bool may_pass(Guard guard, const Session& claimed);
// Public pages: a session naming a deleted participant is cleared without a message.
void clear_stale_session(Request& req);

}  // namespace kp::web
