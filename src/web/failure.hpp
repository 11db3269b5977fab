// The one place where an unhandled failure of a request becomes a log entry and the "Fout" page.
#pragma once
#include <string>

#include "web/http.hpp"

namespace kp::web {

// request_errors.log (0600) holds one entry per failure: "<iso time> ERROR: <description>", then
// the lines of its request and call trace. Control characters from anywhere else are written
// escaped (\n, \x1b), so a path or message can never add a line of its own.

// Appends a one-line entry; write failures are ignored.
void log_request_error(const std::string& description);
// Appends a failure_description (its line breaks are kept) with the call trace that
// describe_current_exception kept last on this thread.
void log_failure(const std::string& description);
// Logs the failure (one line, with the kept call trace) and answers the "Fout" page with the
// description and, below it, advice for the visitor (HTML-escaped both); the page shows no trace.
Response failure_response(const std::string& description, int status = 500, const std::string& advice = "");
// Kind and message of the exception being handled (call inside a catch block); keeps its call
// trace for the next failure_response.
std::string describe_current_exception();
// What is logged and shown for the exception being handled while serving req (call inside a
// catch block): kind, message and the request on lines of their own (their control characters
// escaped), after the Dutch reason when the database cannot write. Keeps the call trace for the next log_failure, as describe_current_exception does.
std::string failure_description(const Request& req);
// The "Fout" page for the exception being handled while serving req (call inside a catch block);
// 503 when the database cannot write, else 500.
Response failure_for_current_exception(const Request& req);

}  // namespace kp::web
