// Registration, sign-in and sign-out of participants and the administrator.
#pragma once
#include "web/http.hpp"

namespace kp::web {

Response registreren(Request& req);
Response inloggen(Request& req);
Response uitloggen(Request& req);
Response admin_login(Request& req);
Response admin_uitloggen(Request& req);

// Whether an e-mail address has exactly one "@" with a dot somewhere after it.
bool valid_email(const std::string& email);

}  // namespace kp::web
