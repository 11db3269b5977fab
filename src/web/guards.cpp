/*
 * Each wrapper moves a handler into a lambda that checks req.session first and calls the handler
 * only when the check passes, then pairs that lambda with the Guard value of its role. may_pass
 * judges a session by that value alone, without running the handler or asking storage. The
 * participant checks do look the id up, since a cookie can outlive its participant; the
 * administrator checks test just the flag.
 */
#include "web/guards.hpp"

#include "storage/participants.hpp"

namespace kp::web {

Endpoint login_required(Handler h) {
    auto guarded = [h = std::move(h)](Request& req) {
        if (!req.session.pid) return Response::redirect("/inloggen");
        if (!storage::get_participant_by_id(*req.session.pid)) {
            // Clear before flash: clear() resets the whole session, flashes included, so the other
            // order would lose the message.
            req.session.clear();
            req.session.flash("info", "Je sessie is verlopen. Log opnieuw in.");
            return Response::redirect("/inloggen");
        }
        return h(req);
    };
    return {std::move(guarded), Guard::Participant};
}

Endpoint admin_required(Handler h) {
    auto guarded = [h = std::move(h)](Request& req) {
        if (!req.session.admin) return Response::redirect("/admin/login");
        return h(req);
    };
    return {std::move(guarded), Guard::Admin};
}

Endpoint login_required_json(Handler h) {
    auto guarded = [h = std::move(h)](Request& req) {
        const bool deleted = req.session.pid && !storage::get_participant_by_id(*req.session.pid);
        if (deleted) req.session.clear();
        // Clearing emptied pid as well, so a deleted participant gets the same 401 as a visitor
        // without a session.
        if (!req.session.pid)
            return Response::json_text(
                R"({"ok": false, "error": "Je sessie is verlopen. Log opnieuw in.", "signIn": "/inloggen"})", 401);
        return h(req);
    };
    return {std::move(guarded), Guard::Participant};
}

Endpoint admin_required_json(Handler h) {
    auto guarded = [h = std::move(h)](Request& req) {
        if (!req.session.admin)
            return Response::json_text(
                R"({"ok": false, "error": "Je sessie is verlopen. Log opnieuw in.", "signIn": "/admin/login"})",
                401);
        return h(req);
    };
    return {std::move(guarded), Guard::Admin};
}

bool may_pass(Guard guard, const Session& claimed) {
    switch (guard) {
        case Guard::None: return true;
        case Guard::Participant: return claimed.pid.has_value();
        case Guard::Admin: return claimed.admin;
    }
    // Reached only by a value outside the listed guards, which is refused.
    return false;
}

void clear_stale_session(Request& req) {
    if (req.session.pid && !storage::get_participant_by_id(*req.session.pid)) req.session.clear();
}

}  // namespace kp::web
