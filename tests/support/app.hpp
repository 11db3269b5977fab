// In-process client for handler tests: runs requests through the real route table and session
// cookie, without a socket, and keeps the cookie between requests like a browser.
#pragma once
#include <map>
#include <string>

#include "host/routes.hpp"
#include "pages/frame.hpp"
#include "storage/settings.hpp"
#include "support/sql.hpp"
#include "support/temp_db.hpp"
#include "util/network.hpp"
#include "util/text.hpp"
#include "web/render.hpp"
#include "web/server.hpp"
#include "web/session.hpp"

namespace kp::testing {

inline bool contains(const std::string& hay, const std::string& needle) { return hay.find(needle) != std::string::npos; }

// "HTTP/1.1 200 OK" of a raw answer.
inline std::string status_line(const std::string& response) { return response.substr(0, response.find("\r\n")); }

// This machine's host name: a Host header the server takes as its own for actions.
inline std::string machine_host_name() { return net::host_name(); }

class App {
public:
    App() : router_(host::routes()) {
        // A static's initialiser runs once even when several threads build their App at once.
        static const bool loaded = (web::load_templates(std::string(KOPBALPOT_SOURCE_DIR) + "/templates"), true);
        (void)loaded;
        config_.secret_key = "test-secret-key";
        config_.deployment.admin_pass = "admin-start";
        config_.deployment.demo_pass = "demo-start";
        config_.deployment.demo_pass_location = "DEMO_PASS";
        config_.deployment.pool = pages::keep_pool();
    }

    web::Response get(const std::string& target) { return send("GET", target, ""); }
    // The fields as the server hands them on after parsing the body, url-encoded or multipart.
    web::Response post(const std::string& path, const std::multimap<std::string, std::string>& form,
                       const std::string& content_type = "application/x-www-form-urlencoded") {
        web::Request req = make("POST", path);
        req.form = form;
        req.content_type = content_type;
        return run(req);
    }
    // `version`: the entry page's version the save comes from, sent as the page's script sends it.
    web::Response post_json(const std::string& path, const std::string& body, const std::string& version = "") {
        web::Request req = make("POST", path);
        req.body = body;
        req.content_type = "application/json";
        if (!version.empty()) req.headers.emplace_back("X-Entry-Version", version);
        return run(req);
    }
    web::Response send(const std::string& method, const std::string& target, const std::string& body) {
        web::Request req = make(method, target);
        req.body = body;
        return run(req);
    }
    web::Response run(web::Request& req) {
        if (!cookie_.empty()) req.headers.emplace_back("Cookie", std::string(web::SESSION_COOKIE) + "=" + cookie_);
        web::Response res = web::handle(router_, req, config_);
        for (const auto& [k, v] : res.headers) {
            if (k != "Set-Cookie") continue;
            const auto start = v.find('=') + 1;
            cookie_ = v.substr(start, v.find(';') - start);
        }
        session_ = req.session;
        return res;
    }

    // The session as the last request left it.
    const web::Session& session() const { return session_; }
    // Sign-ins as the sign-in pages make them: current generation, issued now.
    void sign_in_as(long long pid, const std::string& name, bool admin = false) {
        web::Session s;
        storage::Participant p;  // the participant need not exist: stale sessions are tested too
        p.id = pid;
        p.name = name;
        p.session_gen = storage::get_session_gens(pid).participant;
        web::begin_participant_session(s, p);
        if (admin) web::begin_admin_session(s, storage::get_session_gens(std::nullopt).admin);
        cookie_ = web::encode_session(s, config_.secret_key);
    }
    void sign_in_admin() {
        web::Session s = web::decode_session(cookie_, config_.secret_key);
        web::begin_admin_session(s, storage::get_session_gens(std::nullopt).admin);
        cookie_ = web::encode_session(s, config_.secret_key);
    }
    void set_cookie(const std::string& c) { cookie_ = c; }
    const std::string& cookie() const { return cookie_; }
    std::string remote_addr = "127.0.0.1";
    web::ServerConfig& config() { return config_; }

    static std::string header(const web::Response& r, const std::string& name) {
        for (const auto& [k, v] : r.headers)
            if (k == name) return v;
        return "";
    }

private:
    web::Request make(const std::string& method, const std::string& target) {
        web::Request req;
        req.method = method;
        const auto q = target.find('?');
        req.path = target.substr(0, q);
        if (q != std::string::npos)
            for (const auto& kv : text::split(target.substr(q + 1), '&')) {
                const auto eq = kv.find('=');
                req.query.emplace(kv.substr(0, eq), eq == std::string::npos ? "" : kv.substr(eq + 1));
            }
        req.remote_addr = remote_addr;
        return req;
    }

    web::Router router_;
    web::ServerConfig config_;
    std::string cookie_;
    web::Session session_;
};

// Inserts a participant directly; returns the id.
inline long long add_participant(const std::string& name, const std::string& email, bool approved = true,
                                 const std::string& password_hash = "x") {
    auto db = storage::get_db();
    SQLite::Statement q(sqlite(db), "INSERT INTO participants (name, email, password_hash, approved) VALUES (?, ?, ?, ?)");
    q.bind(1, name);
    q.bind(2, email);
    q.bind(3, password_hash);
    q.bind(4, approved ? 1 : 0);
    q.exec();
    return sqlite(db).getLastInsertRowid();
}

}  // namespace kp::testing
