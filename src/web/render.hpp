// Templates and the page frame every HTML page is rendered into.
#pragma once
#include <string>
#include <vector>

#include "scoring/score.hpp"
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
// The same for a page that has computed the leaderboard already: the frame takes the rank from it.
std::string render(Request& req, const std::string& title, const std::string& content, const std::string& scripts,
                   const std::vector<scoring::LeaderboardEntry>& board);
inline Response render_page(Request& req, const std::string& title, const std::string& content,
                            const std::string& scripts, const std::vector<scoring::LeaderboardEntry>& board) {
    return Response::html(render(req, title, content, scripts, board));
}

}  // namespace kp::web
