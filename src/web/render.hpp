// Templates and the page frame every HTML page is rendered into.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "web/http.hpp"
#include "web/view.hpp"

namespace kp::web {

// Parses every templates/*.mustache once; call at start-up before serving.
void load_templates(const std::string& dir);
// Renders a parsed template; {{x}} is escaped, {{{x}}} is inserted as it is.
std::string page(const std::string& name, const View& view);

// The signed-in participant's figures in the navigation, worked out by the page code (pages/frame.hpp).
struct RankPill {
    struct Place {
        int rank = 0;
        long long score = 0;
    };
    struct Progress {
        int percent = 0;  // of all predictions, group and knock-out
        bool complete = false;
    };
    std::optional<Place> place;        // absent: not on the leaderboard
    std::optional<Progress> progress;  // absent once the group stage's deadline has passed
};

// The complete document: frame with navigation, flashes (taken from the session), content,
// scripts; a participant's navigation shows the rank pill's figures.
std::string render(Request& req, const std::string& title, const std::string& content,
                   const std::string& scripts = "", const RankPill& pill = {});

}  // namespace kp::web
