// The public record of corrected results, so nobody has to take the organiser's word for them.
#pragma once
#include "web/http.hpp"

namespace kp::pages {

web::Response correcties(web::Request& req);

}  // namespace kp::pages
