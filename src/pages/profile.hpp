// One participant's predictions next to the actual results, with the points each earned.
#pragma once
#include "web/http.hpp"

namespace kp::pages {

web::Response deelnemer(web::Request& req);

}  // namespace kp::pages
