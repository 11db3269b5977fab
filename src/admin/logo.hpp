// The navigation bar's logo and the text beside it.
#pragma once
#include "web/http.hpp"

namespace kp::admin {

web::Response admin_logo(web::Request& req);

}  // namespace kp::admin
