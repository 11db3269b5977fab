// The administrator's reminders page: SMTP settings, test mail, a sending by hand and the planning.
#pragma once
#include "web/http.hpp"

namespace kp::admin {

web::Response admin_herinnering(web::Request& req);
web::Response admin_herinnering_status(web::Request& req);

}  // namespace kp::admin
