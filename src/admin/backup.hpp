// The whole pool as one JSON file: the download and the restore.
#pragma once
#include "web/http.hpp"

namespace kp::admin {

web::Response admin_export_json(web::Request& req);
web::Response admin_import_json(web::Request& req);

}  // namespace kp::admin
