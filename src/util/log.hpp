// The process log (error.log in packaged mode, standard error otherwise), and what every log line
// of the program shares.
#pragma once
#include <string>
#include <string_view>

namespace kp::log {

// Directs records to `file` (empty: standard error), which is made private. Call once at start-up.
void open(const std::string& file);
// One record: "YYYY-MM-DD HH:MM:SS,mmm ERROR component: message", on one line.
void error(const std::string& component, const std::string& message);
void critical(const std::string& component, const std::string& message);

// The text with its control characters written out ("\n", "\r", "\t", "\x1b"; C1 controls and
// the Unicode line separators as "\u0085", "\u2028"), so that it stays on one line of a log.
std::string escape_controls(std::string_view text);

}  // namespace kp::log
