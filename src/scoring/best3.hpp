// The eight best third-placed teams of the real bracket, chosen from the stored group results.
#pragma once
#include <string>
#include <variant>

#include "tournament/standings.hpp"

namespace kp::scoring {

// On success the picks are stored as `best3_picks` (whole value replaced); on failure the Dutch
// message says why and nothing is stored.
std::variant<tournament::Best3Assignment, std::string> auto_assign_best3();

}  // namespace kp::scoring
