// Failures of the database file that an organiser can put right (a full disk, a read-only file),
// told in Dutch rather than in the database's English.
#pragma once
#include <functional>
#include <optional>
#include <string>

#include "web/http.hpp"
#include "web/router.hpp"

namespace kp::web {

// Inside a catch block: "De database kan niet schrijven: <reason>." when the exception being
// handled is the database failing on a full disk, a read-only or unopenable file, or an I/O error.
std::optional<std::string> storage_failure_text();

// The answer when the database stays locked by other writers beyond every wait and retry.
inline constexpr const char* BUSY = "Het is even druk. Probeer het over een paar seconden opnieuw.";

// Inside a catch block: whether the exception being handled is that lock.
bool storage_busy();

// The answer to a request to a route of `kind` whose handler met that lock (call inside a catch
// block), logged like any failure: {"ok": false, "error": BUSY} with 503 for a JSON save or a
// script's request; for a form or a link that changes something, BUSY as a flash on the page it
// came from; else the 503 page. Never a 500: the visitor only has to try again.
Response busy_answer(Request& req, Kind kind);

// Runs the writes of a JSON save. When the database cannot write, the failure is logged like
// any other and answered 503 {"ok": false, "error": ...}; other failures go on to the failure
// handler. Every save is one transaction, so nothing of it is stored.
Response json_save(const Request& req, const std::function<Response()>& save);

}  // namespace kp::web
