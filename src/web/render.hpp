// Templates and the page frame every HTML page is rendered into.
#pragma once
#include <string>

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

}  // namespace kp::web
