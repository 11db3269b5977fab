// Templates and the page frame every HTML page is rendered into.
#pragma once
#include <string>
#include <vector>

#include "scoring/pool.hpp"
#include "web/http.hpp"
#include "web/view.hpp"

namespace kp::web {

// Parses every templates/*.mustache once; call at start-up before serving.
void load_templates(const std::string& dir);
// Renders a parsed template; {{x}} is escaped, {{{x}}} is inserted as it is.
std::string page(const std::string& name, const View& view);

// The complete document: frame with navigation, flashes (taken from the session), content, scripts.
std::string render(Request& req, const std::string& title, const std::string& content,
                   const std::string& scripts = "");
inline Response render_page(Request& req, const std::string& title, const std::string& content,
                            const std::string& scripts = "") {
    return Response::html(render(req, title, content, scripts));
}
// The same for a page that shows the pool's state: the frame takes the rank from the same state.
std::string render(Request& req, const std::string& title, const std::string& content, const std::string& scripts,
                   const scoring::PoolState& pool);
inline Response render_page(Request& req, const std::string& title, const std::string& content,
                            const std::string& scripts, const scoring::PoolState& pool) {
    return Response::html(render(req, title, content, scripts, pool));
}

// The pool's rankings as the database holds them now: the server's kept state while the database
// is unchanged, else computed afresh (also without a server, as in handler tests).
std::shared_ptr<const scoring::PoolState> pool_state(const Request& req);

}  // namespace kp::web
