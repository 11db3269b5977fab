// Registration, sign-in and sign-out of participants and the administrator.
#pragma once
#include <cstddef>
#include <string_view>

#include "web/http.hpp"

namespace kp::web {

// The longest password a sign-in form takes (code points); room for any pass phrase.
inline constexpr size_t MAX_PASSWORD = 256;
// A name of 60 characters still fits a 4 KB cookie many times over; 254 is the longest address
// that mail can deliver.
inline constexpr size_t MAX_NAME = 60, MAX_EMAIL = 254;

Response registreren(Request& req);
Response inloggen(Request& req);
Response uitloggen(Request& req);
Response admin_login(Request& req);
Response admin_uitloggen(Request& req);

// Whether an e-mail address has exactly one "@" with a dot after it that is neither the first nor
// the last character there, and no control characters.
bool valid_email(std::string_view email);

}  // namespace kp::web
