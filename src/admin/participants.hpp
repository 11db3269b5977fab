// The administrator's handling of participants: approval, removal, payment, locks, passwords, export.
#pragma once
#include "web/http.hpp"

namespace kp::admin {

web::Response admin_deelnemers(web::Request& req);
web::Response admin_goedkeuren(web::Request& req);
web::Response admin_verwijder(web::Request& req);
web::Response admin_betaling(web::Request& req);
web::Response admin_toggle_lock(web::Request& req);
web::Response admin_reset_wachtwoord(web::Request& req);
web::Response admin_export_deelnemers(web::Request& req);

}  // namespace kp::admin
