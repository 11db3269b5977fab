// The wall screen for a shared office screen.
#pragma once
#include "web/http.hpp"

namespace kp::pages {

web::Response tv(web::Request& req);

}  // namespace kp::pages
