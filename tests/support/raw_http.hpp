// Reading raw HTTP answers as they come off a socket.
#pragma once
#include <cctype>
#include <string>

namespace kp::testing {

// A header's value in a raw answer, by name without regard to case; empty when absent.
inline std::string header_of(const std::string& response, std::string name) {
    std::string head = response.substr(0, response.find("\r\n\r\n"));
    for (auto& c : head) c = char(std::tolower(static_cast<unsigned char>(c)));
    for (auto& c : name) c = char(std::tolower(static_cast<unsigned char>(c)));
    const auto at = head.find("\r\n" + name + ": ");
    if (at == std::string::npos) return "";
    const auto start = at + name.size() + 4;
    return response.substr(start, response.find("\r\n", start) - start);
}

}  // namespace kp::testing
