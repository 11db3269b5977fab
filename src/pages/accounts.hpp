// Registration, sign-in and sign-out of participants and the administrator, and the limits of the
// account fields. The session, its cookie and the sign-in throttle are the web layer's.
#pragma once
#include <cstddef>
#include <string_view>

#include "web/http.hpp"

namespace kp::pages {

// The longest password a sign-in form takes (code points); room for any pass phrase.
inline constexpr size_t MAX_PASSWORD = 256;
// A name of 60 characters still fits a 4 KB cookie many times over; 254 is the longest address
// that mail can deliver.
inline constexpr size_t MAX_NAME = 60, MAX_EMAIL = 254;

web::Response registreren(web::Request& req);
web::Response inloggen(web::Request& req);
web::Response uitloggen(web::Request& req);
web::Response admin_login(web::Request& req);
web::Response admin_uitloggen(web::Request& req);

// Whether an e-mail address has exactly one "@" with a dot after it that is neither the first nor
// the last character there, and no control characters.
bool valid_email(std::string_view email);

}  // namespace kp::pages
