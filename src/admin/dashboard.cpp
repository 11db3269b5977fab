#include "admin/dashboard.hpp"

#include "admin/invitation.hpp"
#include "pages/frame.hpp"
#include "storage/participants.hpp"
#include "web/render.hpp"

namespace kp::admin {

using web::Request;
using web::Response;
using web::View;

// GET /admin: figures and buttons; administrator guard.
Response admin_dashboard(Request& req) {
    // Counted here rather than through the leaderboard: it holds exactly the approved participants.
    const auto counts = storage::pool_counts();
    View view;
    view.set("approved", counts.approved)
        .set("pending", counts.pending)
        .set("has_pending", counts.pending > 0)
        .set("group_results", counts.group_results)
        .set("ko_results", counts.ko_results)
        .set("invitation", address_view(req));
    return pages::render_page(req, "Admin", web::page("admin_dashboard", view));
}

}  // namespace kp::admin
