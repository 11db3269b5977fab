/*
 * Turns a method and path into a RouteMatch by scanning the route table, then runs the matched
 * handler or answers 404 or 405. The match is a value of its own, so the body limit and the Allow
 * header can be worked out from it before any handler runs. It points into the router's table, so
 * the Router must outlive it.
 */
#include "web/router.hpp"

#include "util/text.hpp"
#include "web/failure.hpp"
#include "web/storage_failure.hpp"

namespace kp::web {

namespace {

// Matches one pattern against a path by segments; fills params on success.
bool match_pattern(std::string_view pattern, std::string_view path, std::vector<std::string>& params) {
    params.clear();
    size_t p = 0, s = 0;
    while (p < pattern.size()) {
        // The rest must hold at least one character, and a pattern with anything after "<path>"
        // never matches.
        if (pattern.compare(p, 6, "<path>") == 0) {
            if (s >= path.size()) return false;
            params.emplace_back(path.substr(s));
            return p + 6 == pattern.size();
        }
        if (pattern.compare(p, 5, "<int>") == 0) {
            // Takes every digit without backtracking or a length limit: "/x/<int>" on "/x/12"
            // captures "12", still as text, so a handler that converts it must expect overflow.
            const size_t start = s;
            while (s < path.size() && path[s] >= '0' && path[s] <= '9') ++s;
            if (s == start) return false;
            params.emplace_back(path.substr(start, s - start));
            p += 5;
            continue;
        }
        if (s >= path.size() || pattern[p] != path[s]) return false;
        ++p;
        ++s;
    }
    return s == path.size();
}

// An unknown method gives 0, which selects no route, so dispatch answers 405 on a known path and
// 404 elsewhere.
unsigned method_bit(const std::string& method) {
    if (method == "GET" || method == "HEAD") return GET;
    if (method == "POST") return POST;
    return 0;
}

}  // namespace

Router::Router(std::vector<Route> routes) : routes_(std::move(routes)) {}

// Every route is looked at, so that the match also knows what else the path takes: the Allow
// header of a 405 then needs no second pass.
RouteMatch Router::match(const std::string& method, const std::string& path) const {
    RouteMatch m;
    const unsigned bit = method_bit(method);
    std::vector<std::string> params;
    for (const auto& r : routes_) {
        if (!match_pattern(r.pattern, path, params)) continue;
        m.get = m.get || (r.methods & GET);
        m.head = m.head || ((r.methods & GET) && r.kind == Kind::Page);
        m.post = m.post || (r.methods & POST);
        // The first route in table order that takes the method wins; later ones only add to the
        // flags. Moving params out is harmless, since match_pattern clears it before each use.
        if (m.route || !(r.methods & bit)) continue;
        m.route = &r;
        m.params = std::move(params);
    }
    return m;
}

Response Router::dispatch(Request& req) const { return web::dispatch(match(req.method, req.path), req); }

Response dispatch(const RouteMatch& m, Request& req) {
    if (!m.route) {
        if (m.path_known())
            return failure_response("MethodNotAllowed: methode " + req.method + " niet toegestaan voor " + req.path, 405);
        return failure_response("NotFound: geen pagina voor " + req.method + " " + req.path, 404);
    }
    req.params = m.params;
    try {
        return m.route->handler(req);
    } catch (...) {
        // Both answers are made inside the catch block, while the exception is still the current
        // one.
        if (storage_busy()) return busy_answer(req, m.route->kind);
        return failure_for_current_exception(req);
    }
}

std::string allowed_methods(const RouteMatch& m, const std::string& except) {
    bool get = m.get, head = m.head, post = m.post;
    // Without GET there is no HEAD either.
    if (except == "GET") get = head = false;
    if (except == "HEAD") head = false;
    if (except == "POST") post = false;
    std::string allow;
    for (const auto& [method, allowed] : {std::pair{"GET", get}, {"HEAD", head}, {"POST", post}})
        if (allowed) allow += (allow.empty() ? "" : ", ") + std::string(method);
    return allow;
}

size_t body_limit(const RouteMatch& m) {
    if (!m.route) return FORM_LIMIT;
    switch (m.route->kind) {
        case Kind::JsonSave: return JSON_LIMIT;
        // An Upload route that sets no limit gets 0, not FORM_LIMIT.
        case Kind::Upload: return m.route->body_limit;
        default: return FORM_LIMIT;
    }
}

}  // namespace kp::web
