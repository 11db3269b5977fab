// The participant's predictions: the hub, the group-stage entry and the knock-out bracket.
#pragma once
#include "tournament/types.hpp"
#include "web/http.hpp"

namespace kp::pages {

web::Response voorspellingen(web::Request& req);             // GET  /voorspellingen
web::Response wedstrijden(web::Request& req);                // GET  /voorspellingen/wedstrijden
web::Response save_wedstrijden(web::Request& req);           // POST /voorspellingen/wedstrijden
web::Response testdata(web::Request& req);                   // POST /voorspellingen/testdata
web::Response knockout(web::Request& req);                   // GET  /voorspellingen/knockout
web::Response save_knockout(web::Request& req);              // POST /voorspellingen/knockout

}  // namespace kp::pages
