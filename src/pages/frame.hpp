// What the page handlers share above the web layer: the page in its frame, with the navigation's
// rank pill worked out from the pool; the pool's state as the database holds it now; and whose
// predictions the caller may see.
#pragma once
#include <memory>
#include <string>

#include "scoring/pool.hpp"
#include "scoring/visibility.hpp"
#include "web/http.hpp"

namespace kp::pages {

// The complete page: frame with navigation, flashes, content and scripts. The rank pill comes from
// the pool as the database holds it now.
web::Response render_page(web::Request& req, const std::string& title, const std::string& content,
                          const std::string& scripts = "");
// The same for a page that shows the pool's state: the rank pill comes from that same state.
web::Response render_page(web::Request& req, const std::string& title, const std::string& content,
                          const std::string& scripts, const scoring::PoolState& pool);

// The pool's rankings as the database holds them now: the server's kept state while the database
// is unchanged, else computed afresh (also without a server, as in handler tests).
std::shared_ptr<const scoring::PoolState> pool_state(const web::Request& req);
// A server's kept rankings, for its deployment (web::Deployment::pool), made once at start-up.
std::shared_ptr<web::KeptPool> keep_pool();

// Whose predictions the caller may see now, by their session; every page that shows another
// participant's predictions asks it.
scoring::PredictionVisibility prediction_visibility(const web::Request& req);

}  // namespace kp::pages
