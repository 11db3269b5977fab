// The administrator's home page: the state of the pool in four figures and a way to every admin page.
#pragma once
#include "web/http.hpp"

namespace kp::admin {

web::Response admin_dashboard(web::Request& req);

}  // namespace kp::admin
