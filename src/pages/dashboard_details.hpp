// The dashboard's detail pages: each enlarges one card of the dashboard.
#pragma once
#include "web/http.hpp"

namespace kp::pages {

web::Response dashboard_kampioen(web::Request& req);
web::Response dashboard_consensus(web::Request& req);
web::Response dashboard_h2h(web::Request& req);
web::Response dashboard_badges(web::Request& req);
web::Response dashboard_rangwisseling(web::Request& req);

}  // namespace kp::pages
