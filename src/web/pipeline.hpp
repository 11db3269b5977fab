// What every request goes through between the socket and its handler: what HTTP demands of the
// head, the session cookie, the route kind's demands (other sites and hosts, HEAD, JSON), the
// headers of every answer and compression.
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "web/router.hpp"

namespace kp::web {

struct ServerConfig {
    std::string secret_key;
    bool debug = false;
    Deployment deployment;
    std::string tls_cert, tls_key;  // PEM files; both set: HTTPS only
    bool tls() const { return !tls_cert.empty() && !tls_key.empty(); }
};

// Runs a request to its matched route as the server does; req.method may be HEAD.
Response handle(const RouteMatch& route, Request& req, const ServerConfig& config);
// The same with the route matched here, for callers without a connection.
Response handle(const Router& router, Request& req, const ServerConfig& config);

// Whether the server reads the body of a request with this head: a route that a guard protects
// takes one only from a session that claims what the guard demands (its signature checked, not
// yet its generation, so no database is read on the I/O thread). Without a body the request still
// meets its guard, which answers as it always does.
bool body_admitted(const RouteMatch& route, const std::string& cookie_header, const ServerConfig& config);

// What every answer carries: Date, Content-Security-Policy and its companions, and under TLS
// Strict-Transport-Security; administrator pages are never stored.
void add_security_headers(const std::string& path, Response& res, const ServerConfig& config);

// A request head that HTTP itself forbids, refused before routes or bodies are looked at.
struct HeadRefusal {
    int status;
    std::string description;
};
// method as sent; version 10 or 11; the Host lines' count and the first one's value; every
// Transfer-Encoding line, each after a comma (empty when there is none).
std::optional<HeadRefusal> refuse_head(std::string_view method, unsigned version, size_t host_count,
                                       std::string_view host, std::string_view transfer_encoding);

// True unless the request's Host names another site than this one: this machine under any of its
// names, or the host of the site address (setting site_url) that a proxy forwards. A request
// without Host (HTTP/1.0, in-process callers) passes.
bool from_own_host(const Request& req);

// True when the browser says the request comes from another site, or its Origin (else Referer)
// names another host than the request's Host. Requests without any of these (scripts) pass.
bool from_other_site(const Request& req);

}  // namespace kp::web
