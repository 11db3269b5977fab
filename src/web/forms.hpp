// Request-body parsers (url-encoded only for now).
#pragma once
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include "web/http.hpp"
namespace kp::web::forms {
std::optional<std::multimap<std::string, std::string>> parse_urlencoded(std::string_view text);
bool parse_body(Request& req);
}
