// The administrator's sync page: automatic synchronisation settings, connection test, a run by
// hand, the reset of all results, and the latest report.
#pragma once
#include "web/http.hpp"

namespace kp::admin {

web::Response admin_sync(web::Request& req);
web::Response admin_sync_status(web::Request& req);

}  // namespace kp::admin
