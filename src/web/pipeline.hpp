// What every request goes through between the socket and its handler: the session cookie, the
// route kind's demands (other sites, HEAD, JSON), the security headers and compression.
#pragma once
#include <string>

#include "web/router.hpp"

namespace kp::web {

struct ServerConfig {
    std::string secret_key;
    bool debug = false;
    Deployment deployment;
    std::string tls_cert, tls_key;  // PEM files; both set: HTTPS only
    bool tls() const { return !tls_cert.empty() && !tls_key.empty(); }
};

// Runs a request through the router as the server does; req.method may be HEAD.
Response handle(const Router& router, Request& req, const ServerConfig& config);

// Whether the server reads the body of a request with this head: a route that a guard protects
// takes one only from a session that claims what the guard demands (its signature checked, not
// yet its generation, so no database is read on the I/O thread). Without a body the request still
// meets its guard, which answers as it always does.
bool body_admitted(const Router& router, const std::string& method, const std::string& path,
                   const std::string& cookie_header, const ServerConfig& config);

// Content-Security-Policy and its companions on every answer; administrator pages are never stored.
void add_security_headers(const std::string& path, Response& res);

// True when the browser says the request comes from another site, or its Origin (else Referer)
// names another host than the request's Host. Requests without any of these (scripts) pass.
bool from_other_site(const Request& req);

}  // namespace kp::web
