// Everybody's predictions side by side: every played match day, then the knock-out rounds.
#pragma once
#include "web/http.hpp"

namespace kp::pages {

web::Response voorspellingen_overzicht(web::Request& req);

}  // namespace kp::pages
