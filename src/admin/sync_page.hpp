// The administrator's sync page: automatic synchronisation settings, connection test, a run by
// hand, the reset of all results, and the latest report.
#pragma once
#include "web/http.hpp"

namespace kp::sync {
class Scheduler;
}

namespace kp::admin {

// The running scheduler, or nullptr where none runs (tests).
sync::Scheduler* scheduler_of(const web::Request& req);

web::Response admin_sync(web::Request& req);
web::Response admin_sync_status(web::Request& req);

}  // namespace kp::admin
