// Long lists shown a page at a time: ?pagina=N and the links to the neighbouring pages.
#pragma once
#include <string>

#include "web/http.hpp"
#include "web/view.hpp"

namespace kp::web {

struct PageWindow {
    long long number = 1;  // 1 = the newest rows
    long long per_page = 100;
    long long offset() const { return (number - 1) * per_page; }
};

// The page the query asks for; 1 for an absent, unreadable or absurd number.
PageWindow page_window(const Request& req, long long per_page);

// Fields of the pager template: has_pager, page, pages, has_newer/newer_url, has_older/older_url.
// `link` is the list's address with its other parameters and a trailing '?' or '&'.
View pager_view(const PageWindow& window, long long total, const std::string& link);

}  // namespace kp::web
