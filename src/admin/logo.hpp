// The navigation bar's logo and the text beside it.
#pragma once
#include <cstddef>

#include "web/http.hpp"

namespace kp::admin {

// The most characters of the text beside the logo, on the logo page and in a restored backup.
inline constexpr size_t MAX_LOGO_TEXT = 40;

web::Response admin_logo(web::Request& req);

}  // namespace kp::admin
