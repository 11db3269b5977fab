// The project's own request and response: page code never sees the HTTP library.
#pragma once
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "web/throttle.hpp"

namespace kp::sync {
struct FeedConfig;
class Scheduler;
}  // namespace kp::sync

namespace kp::web {

// The pool's rankings kept between requests: defined and used by the page code (pages/frame.cpp);
// the web layer only carries it from start-up to the handlers.
struct KeptPool;

struct Flash {
    std::string category;  // success, info, warning, danger
    std::string message;   // HTML
    bool operator==(const Flash&) const = default;
};

// The signed cookie's content.
struct Session {
    std::optional<long long> pid;
    std::string pname;
    bool admin = false;
    std::vector<Flash> flashes;
    // The latest sign-in (util::clock, seconds since the epoch). While `admin` is set it is the
    // administrator's, since a participant sign-in drops `admin`.
    long long signed_in_at = 0;
    long long pid_signed_in_at = 0;  // the participant's sign-in; an administrator's does not move it
    long long pid_gen = 0;    // the participant's session generation at sign-in
    long long admin_gen = 0;  // the administrator's session generation at sign-in

    void flash(std::string category, std::string message) {
        flashes.push_back({std::move(category), std::move(message)});
    }
    void clear() { *this = Session{}; }
    bool operator==(const Session&) const = default;
};

struct UploadedFile {
    std::string filename, content_type, content;
};

// Deployment values a handler may need; set once at start-up.
struct Deployment {
    std::string admin_pass;           // start password while no admin_password_hash is stored
    std::string admin_pass_location;  // where the start password is kept, for pages to tell
    std::string demo_pass;            // the demo participants' password
    std::string demo_pass_location;   // where it is configured (DEMO_PASS or a file), for pages to name
    // Shared by every request of one server; thread-safe itself.
    std::shared_ptr<SignInThrottle> sign_in_throttle = std::make_shared<SignInThrottle>();
    const sync::FeedConfig* feeds = nullptr;  // the result services' addresses
    sync::Scheduler* scheduler = nullptr;     // the background thread that runs synchronisations
    std::string smtp_ca_file = {};            // certificate authorities trusted for the mail server; empty: the system's
    // The pool's rankings as of the database's current version (pages::keep_pool); thread-safe
    // itself. Null: every page computes them afresh.
    std::shared_ptr<KeptPool> pool;
    // The address colleagues open ("http://192.168.1.20:5000/"), asked afresh each time since the
    // machine may change networks while it runs; empty when unknown.
    std::function<std::string()> site_address = nullptr;
};

struct Request {
    std::string method;  // GET, POST, ... (HEAD reaches handlers as GET)
    std::string path;
    std::vector<std::pair<std::string, std::string>> headers;  // as received
    std::vector<std::string> params;  // captures of the route pattern
    std::multimap<std::string, std::string> query;
    std::multimap<std::string, std::string> form;  // url-encoded and multipart text fields
    std::map<std::string, UploadedFile> files;      // multipart file fields
    std::string body;
    std::string content_type;
    std::string remote_addr;  // IPv4-mapped IPv6 addresses given as plain IPv4
    Session session;
    const Deployment* deployment = nullptr;

    // First value of a header, by name without regard to case; empty when absent.
    std::string header(std::string_view name) const;
    // First value of a form field or query parameter; empty when absent.
    std::string form_value(const std::string& key) const;
    std::string query_value(const std::string& key) const;
    bool has_query(const std::string& key) const { return query.count(key) > 0; }
    std::vector<std::string> form_values(const std::string& key) const;
};

class Fragment;  // web/compress.hpp

struct Response {
    int status = 200;
    std::string body;
    std::string content_type = "text/html; charset=utf-8";
    std::vector<std::pair<std::string, std::string>> headers;
    // Parts of the body laid out once and shared with other answers, each to go into `body` at its
    // offset, in order; the pipeline puts them in place (web::handle's answer has none left).
    std::vector<std::pair<size_t, std::shared_ptr<const Fragment>>> fragments;

    static Response html(std::string body, int status = 200);
    static Response text(std::string body, int status = 200);
    static Response json_text(std::string body, int status = 200);
    static Response redirect(const std::string& location);
};

}  // namespace kp::web
