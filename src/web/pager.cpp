/*
 * Turns the requested page number into a window, and a window with a row total into the pager's
 * fields. page_window does not know the total, so pager_view must cope with a page past the end.
 */
#include "web/pager.hpp"

#include <algorithm>

#include "util/text.hpp"

namespace kp::web {

namespace {

// Far beyond any list of this program, and small enough that offsets never overflow.
constexpr long long MAX_PAGE = 1'000'000;

}  // namespace

PageWindow page_window(const Request& req, long long per_page) {
    const auto n = text::parse_int(req.query_value("pagina"));
    return {n && *n >= 1 && *n <= MAX_PAGE ? *n : 1, per_page};
}

View pager_view(const PageWindow& window, long long total, const std::string& link) {
    // Rounds up: 201 rows at 100 a page give 300 / 100 = 3. per_page must not be zero.
    const long long pages = total == 0 ? 1 : (total + window.per_page - 1) / window.per_page;
    const auto url = [&](long long n) { return link + "pagina=" + std::to_string(n); };
    View v;
    // On page 9 of 3 the newer link goes to min(8, 3) = 3, and the pager shows even if one page
    // exists.
    v.set("has_pager", pages > 1 || window.number > 1)
        .set("page", window.number)
        .set("pages", pages)
        .set("has_newer", window.number > 1)
        .set("newer_url", url(std::min(window.number - 1, pages)))
        .set("has_older", window.number < pages)
        .set("older_url", url(window.number + 1));
    return v;
}

}  // namespace kp::web
