// The navigation bar's logo and the text beside it.
#pragma once
#include <string>
#include <vector>

#include "web/http.hpp"

namespace kp::admin {

web::Response admin_logo(web::Request& req);

// The host names this pool answers under, as far as a request shows: the one the browser used,
// the network address the invitation shows and the site address of the reminder mails. A logo
// address on one of them is refused (storage::valid_logo_address).
std::vector<std::string> pool_hosts(const web::Request& req);

}  // namespace kp::admin
