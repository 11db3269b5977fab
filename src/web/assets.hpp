// The background picture, and the log view for the machine itself.
#pragma once
#include "web/http.hpp"

namespace kp::web {

Response bg_football(Request& req);      // GET /bg_football.png
Response log_view(Request& req);         // GET /log
bool is_local_address(const std::string& addr);

}  // namespace kp::web
