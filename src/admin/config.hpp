// The pool's own settings: prizes, points table, server port and administrator password.
#pragma once
#include "web/http.hpp"

namespace kp::admin {

web::Response admin_prijzen(web::Request& req);
web::Response admin_punten(web::Request& req);
web::Response admin_poort(web::Request& req);
web::Response admin_wachtwoord(web::Request& req);

}  // namespace kp::admin
