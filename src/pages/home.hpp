// The home page: invitation, pool facts, own status, schedule, predictions teaser, standings.
#pragma once
#include "web/http.hpp"

namespace kp::pages {

web::Response index(web::Request& req);

}  // namespace kp::pages
