#include "admin/dashboard.hpp"

#include "storage/db.hpp"
#include "web/render.hpp"

namespace kp::admin {

using web::Request;
using web::Response;
using web::View;

namespace {

long long count_of(SQLite::Database& db, const char* sql) {
    SQLite::Statement q(db, sql);
    q.executeStep();
    return q.getColumn(0).getInt64();
}

}  // namespace

// GET /admin: figures and buttons; administrator guard.
Response admin_dashboard(Request& req) {
    auto db = storage::get_db();
    // Counted here rather than through the leaderboard: it holds exactly the approved participants.
    const long long approved = count_of(db, "SELECT COUNT(*) FROM participants WHERE approved = 1");
    const long long pending = count_of(db, "SELECT COUNT(*) FROM participants WHERE approved = 0");
    const long long group_results = count_of(db, "SELECT COUNT(*) FROM match_results");
    const long long ko_results = count_of(db, "SELECT COUNT(*) FROM ko_results");

    View view;
    view.set("approved", approved)
        .set("pending", pending)
        .set("has_pending", pending > 0)
        .set("group_results", group_results)
        .set("ko_results", ko_results);
    return web::render_page(req, "Admin", web::page("admin_dashboard", view));
}

}  // namespace kp::admin
