// Templates and the page frame every HTML page is rendered into.
#pragma once
#include <memory>
#include <optional>
#include <string>
#include <string_view>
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

// Marks the place of a shared fragment (web/compress.hpp) in page HTML; escaped text never holds it.
inline constexpr std::string_view FRAGMENT_MARK = "<!--kp:fragment-->";
// Hands the fragments to the response, each to go where its mark stands in the body, in order;
// the marks are taken out. Throws when the marks and the fragments do not pair up.
void place_fragments(Response& res, std::vector<std::shared_ptr<const Fragment>> fragments);

// The complete document: frame with navigation, flashes (taken from the session), content,
// scripts; a participant's navigation shows the rank pill's figures.
std::string render(Request& req, const std::string& title, const std::string& content,
                   const std::string& scripts = "", const RankPill& pill = {});

}  // namespace kp::web
