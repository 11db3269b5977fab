// Reactions to a group match: five emoji toggles counted per match, and short comments.
#pragma once
#include <array>
#include <string_view>

#include "web/http.hpp"

namespace kp::community {

// Display order of the buttons and of the counts.
inline constexpr std::array<std::string_view, 5> REACTION_EMOJIS{"😱", "👏", "🤦", "🔥", "😅"};

// GET /reacties/<grp>/<idx> (the route captures everything after /reacties/).
web::Response reacties(web::Request& req);
// POST /reacties/<grp>/<idx>/emoji and /reacties/<grp>/<idx>/bericht.
web::Response reacties_post(web::Request& req);

}  // namespace kp::community
