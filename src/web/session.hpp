// The session cookie: base64url(JSON) "." base64url(HMAC-SHA256(key, payload)).
#pragma once
#include <string>

#include "web/http.hpp"

namespace kp::web {

inline constexpr const char* SESSION_COOKIE = "kopbalpot_session";

std::string encode_session(const Session& s, const std::string& key);
// A cookie that fails its signature or does not parse is an empty session.
Session decode_session(const std::string& cookie, const std::string& key);
// The session cookie's value from a Cookie header; empty when absent.
std::string cookie_value(const std::string& header, const std::string& name);

}  // namespace kp::web
