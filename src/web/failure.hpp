// The one place where an unhandled failure of a request becomes a log entry and the "Fout" page.
#pragma once
#include <string>

#include "web/http.hpp"

namespace kp::web {

// Appends "<iso time> ERROR: <description>\n" to request_errors.log; write failures are ignored.
void log_request_error(const std::string& description);
// Appends the description, with the call trace that describe_current_exception kept last on this
// thread, to request_errors.log.
void log_failure(const std::string& description);
// Logs the failure and answers the "Fout" page with the description, escaped. The log entry also
// holds the call trace of the exception that describe_current_exception described last on this
// thread; the page does not.
Response failure_response(const std::string& description, int status = 500);
// Kind and message of the exception being handled (call inside a catch block); keeps its call
// trace for the next failure_response.
std::string describe_current_exception();
// What is logged and shown for the exception being handled while serving req (call inside a
// catch block): kind, message and the request, after the Dutch reason when the database cannot
// write. Keeps the call trace for the next log_failure, as describe_current_exception does.
std::string failure_description(const Request& req);
// The "Fout" page for the exception being handled while serving req (call inside a catch block);
// 503 when the database cannot write, else 500.
Response failure_for_current_exception(const Request& req);

}  // namespace kp::web
