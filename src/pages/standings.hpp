// The World Cup group tables and the pool's ranking, short (/poulestanden) and full (/stand).
#pragma once
#include "web/http.hpp"

namespace kp::pages {

web::Response groepstanden(web::Request& req);
web::Response poulestanden(web::Request& req);
web::Response stand(web::Request& req);

}  // namespace kp::pages
