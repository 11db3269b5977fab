#include "web/storage_failure.hpp"

#include <SQLiteCpp/Exception.h>
#include <sqlite3.h>

#include <nlohmann/json.hpp>

#include "web/failure.hpp"

namespace kp::web {

std::optional<std::string> storage_failure_text() {
    try {
        throw;
    } catch (const SQLite::Exception& e) {
        // Extended codes (SQLITE_IOERR_WRITE, SQLITE_READONLY_DBMOVED, ...) carry their primary
        // code in the low byte.
        const int code = (e.getExtendedErrorCode() > 0 ? e.getExtendedErrorCode() : e.getErrorCode()) & 0xff;
        const char* reason = nullptr;
        switch (code) {
            case SQLITE_FULL: reason = "de schijf is vol"; break;
            case SQLITE_READONLY: reason = "het databasebestand is alleen-lezen"; break;
            case SQLITE_IOERR: reason = "de schijf gaf een lees- of schrijffout"; break;
            case SQLITE_CANTOPEN: reason = "het databasebestand kan niet worden geopend"; break;
            default: return std::nullopt;
        }
        return std::string("De database kan niet schrijven: ") + reason + ".";
    } catch (...) {
        return std::nullopt;
    }
}

Response json_save(const Request& req, const std::function<Response()>& save) {
    try {
        return save();
    } catch (const SQLite::Exception&) {
        const auto why = storage_failure_text();
        if (!why) throw;
        log_failure(failure_description(req));
        return Response::json_text(nlohmann::json{{"ok", false}, {"error", *why}}.dump(), 503);
    }
}

}  // namespace kp::web
