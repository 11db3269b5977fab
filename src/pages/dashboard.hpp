// The personal dashboard: own figures, the pool's comparisons, badges and reactions.
#pragma once
#include "web/http.hpp"

namespace kp::pages {

web::Response dashboard(web::Request& req);

}  // namespace kp::pages
