// The rules with the current points and prizes, the group allocation and the group-stage schedule.
#pragma once
#include "web/http.hpp"

namespace kp::pages {

web::Response reglement(web::Request& req);
web::Response groepen(web::Request& req);
web::Response schema(web::Request& req);
// The group matches as an iCalendar file.
web::Response schema_ics(web::Request& req);

}  // namespace kp::pages
