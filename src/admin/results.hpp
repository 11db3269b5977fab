// The administrator's manual entry of the real group results and knock-out results.
#pragma once
#include "web/http.hpp"

namespace kp::admin {

web::Response admin_groepen(web::Request& req);        // GET  /admin/groepen
web::Response save_admin_groepen(web::Request& req);   // POST /admin/groepen
web::Response admin_knockout(web::Request& req);       // GET  /admin/knockout
web::Response save_admin_knockout(web::Request& req);  // POST /admin/knockout

}  // namespace kp::admin
