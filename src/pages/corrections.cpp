/*
 * Shows stored result corrections one page at a time. The requested page becomes an offset for the
 * storage read, each correction read becomes a row with its match title and the result before and
 * after, and the total from the same read feeds the pager.
 */
#include "pages/corrections.hpp"

#include "pages/frame.hpp"
#include "storage/corrections.hpp"
#include "tournament/tournament.hpp"
#include "util/timefmt.hpp"
#include "web/guards.hpp"
#include "web/pager.hpp"
#include "web/render.hpp"

namespace kp::pages {

using web::Request;
using web::Response;
using web::View;
using web::ViewList;

namespace {

// Serves as both the window size and the read limit; if the two differed, pages would overlap or
// skip corrections.
constexpr long long PER_PAGE = 100;

// A set group marks a group match, titled by group and index with plain scores. Otherwise mid
// names a knockout match, and its whole record is written out for both sides.
View correction_row(const storage::ResultCorrection& c) {
    View v;
    v.set("at", timefmt::stamp_text(c.at));
    if (c.grp) {
        v.set("match", tournament::group_match_title(*c.grp, c.idx))
            .set("before", score_text(Score{c.before.h, c.before.a}))
            .set("after", score_text(Score{c.after.h, c.after.a}));
    } else {
        v.set("match", tournament::ko_match_title(c.mid))
            .set("before", ko_record_text(c.before))
            .set("after", ko_record_text(c.after));
    }
    return v;
}

}  // namespace

// GET /correcties?pagina=<n>: every result changed after it was first stored, by whatever path,
// newest first, 100 a page; public, clears a stale session first.
Response correcties(Request& req) {
    web::clear_stale_session(req);
    const web::PageWindow window = web::page_window(req, PER_PAGE);
    const auto page = storage::read_result_corrections(window.offset(), PER_PAGE);
    ViewList rows;
    for (const auto& c : page.rows) rows.push_back(correction_row(c));
    View view;
    // has_rows has to be set before the rows are moved into the view.
    view.set("has_rows", !rows.empty())
        .set("rows", std::move(rows))
        .set("pager", web::page("pager", web::pager_view(window, page.total, "/correcties?")));
    return render_page(req, "Correcties", web::page("correcties", view));
}

}  // namespace kp::pages
