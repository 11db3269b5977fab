// The background picture, the web app manifest, and the log view for the machine itself.
#pragma once
#include "web/http.hpp"

namespace kp::web {

Response bg_football(Request& req);      // GET /bg_football.png
Response web_manifest(Request& req);     // GET /manifest.webmanifest
Response log_view(Request& req);         // GET /log
bool is_local_address(const std::string& addr);

}  // namespace kp::web
