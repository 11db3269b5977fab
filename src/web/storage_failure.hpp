// Failures of the database file that an organiser can put right (a full disk, a read-only file),
// told in Dutch rather than in SQLite's English.
#pragma once
#include <functional>
#include <optional>
#include <string>

#include "web/http.hpp"

namespace kp::web {

// Inside a catch block: "De database kan niet schrijven: <reason>." when the exception being
// handled is SQLite failing on a full disk, a read-only or unopenable file, or an I/O error.
std::optional<std::string> storage_failure_text();

// Runs the writes of a JSON save. When the database cannot write, the failure is logged like
// any other and answered 503 {"ok": false, "error": ...}; other failures go on to the failure
// handler. Every save is one transaction, so nothing of it is stored.
Response json_save(const Request& req, const std::function<Response()>& save);

}  // namespace kp::web
