// Demo participants for trying the pool out: created with random predictions, and removed again.
#pragma once
#include "web/http.hpp"

namespace kp::admin {

web::Response admin_demo(web::Request& req);            // POST /admin/demo
web::Response admin_demo_verwijder(web::Request& req);  // POST /admin/demo/verwijder

}  // namespace kp::admin
