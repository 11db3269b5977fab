/*
 * Tells the database being unable to write, or locked, apart from other failures and turns it into
 * an answer in Dutch. The two classifying functions rethrow the exception being handled to inspect
 * it, so they depend on an active catch block. json_save wraps the writes and calls
 * storage_failure_text itself, while busy_answer shapes a reply once the lock is known: JSON, a
 * redirect with a flash, or a page.
 */
#include "web/storage_failure.hpp"

#include <nlohmann/json.hpp>

#include "storage/transaction.hpp"
#include "web/failure.hpp"

namespace kp::web {
namespace {

// Where a form or link came from, as a path of this site; the web layer refuses actions that
// another site sends, so only the path is kept, never the host.
std::string path_of_referer(const Request& req) {
    const std::string referer = req.header("Referer");
    const auto scheme = referer.find("://");
    if (scheme == std::string::npos) return "";
    const auto path = referer.find('/', scheme + 3);
    if (path == std::string::npos) return "/";
    std::string out = referer.substr(path);
    if (const auto fragment = out.find('#'); fragment != std::string::npos) out.resize(fragment);
    // A browser reads a redirect to "//name" as another host, so such a path becomes "/".
    return out.rfind("//", 0) == 0 ? "/" : out;
}

}  // namespace

std::optional<std::string> storage_failure_text() {
    try {
        // A bare throw with no exception being handled ends the program through std::terminate.
        throw;
    } catch (const std::exception& e) {
        const char* reason = nullptr;
        switch (storage::db_failure(e)) {
            case storage::DbFailure::DiskFull: reason = "de schijf is vol"; break;
            case storage::DbFailure::ReadOnly: reason = "het databasebestand is alleen-lezen"; break;
            case storage::DbFailure::DiskError: reason = "de schijf gaf een lees- of schrijffout"; break;
            case storage::DbFailure::CannotOpen: reason = "het databasebestand kan niet worden geopend"; break;
            // Any other failure gives no text, which json_save takes as the sign to rethrow.
            default: return std::nullopt;
        }
        return std::string("De database kan niet schrijven: ") + reason + ".";
    } catch (...) {
        return std::nullopt;
    }
}

bool storage_busy() {
    try {
        throw;
    } catch (const std::exception& e) {
        return storage::is_busy(e);
    } catch (...) {
        return false;
    }
}

Response busy_answer(Request& req, Kind kind) {
    const std::string mode = req.header("Sec-Fetch-Mode");
    // Browsers send "navigate" for page loads and form posts and other values, such as "cors", for
    // fetch calls. Without the header the request counts as no script.
    const bool script = !mode.empty() && mode != "navigate";
    if (kind == Kind::JsonSave || script) {
        log_failure(failure_description(req));
        Response res = Response::json_text(nlohmann::json{{"ok", false}, {"error", BUSY}}.dump(), 503);
        res.headers.emplace_back("Retry-After", "2");
        return res;
    }
    if (req.method == "POST" || kind == Kind::Action) {
        log_failure(failure_description(req));
        req.session.flash("warning", BUSY);
        const std::string back = path_of_referer(req);
        // Without a usable Referer a POST goes back to its own path. A link that acts goes to "/"
        // instead, because redirecting to its own path would run the action again.
        return Response::redirect(!back.empty() ? back : req.method == "POST" ? req.path : "/");
    }
    Response res = failure_response(std::string(BUSY) + "\n" + failure_description(req), 503);
    res.headers.emplace_back("Retry-After", "2");
    return res;
}

Response json_save(const Request& req, const std::function<Response()>& save) {
    try {
        return save();
    } catch (const std::exception&) {
        const auto why = storage_failure_text();
        // The rethrow inside storage_failure_text has been caught there, so this passes on the
        // original exception.
        if (!why) throw;
        log_failure(failure_description(req));
        return Response::json_text(nlohmann::json{{"ok", false}, {"error", *why}}.dump(), 503);
    }
}

}  // namespace kp::web
