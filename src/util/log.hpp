// The process log (error.log in packaged mode, standard error otherwise).
#pragma once
#include <string>

namespace kp::log {

// Directs records to `file` (empty: standard error). Call once at start-up.
void open(const std::string& file);
// One record: "YYYY-MM-DD HH:MM:SS,mmm ERROR component: message".
void error(const std::string& component, const std::string& message);
void critical(const std::string& component, const std::string& message);

}  // namespace kp::log
