// The administrator's log: every change the administrator made, newest first, by kind.
#pragma once
#include "web/http.hpp"

namespace kp::admin {

web::Response admin_logboek(web::Request& req);

}  // namespace kp::admin
