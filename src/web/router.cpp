#include "web/router.hpp"

#include "web/failure.hpp"

namespace kp::web {

Router::Router(const std::vector<Route>& routes) {
    for (const auto& r : routes) routes_.push_back({r.methods, std::regex(r.pattern), r.handler});
}

Response Router::dispatch(Request& req) const {
    const unsigned method = req.method == "GET" || req.method == "HEAD" ? unsigned(GET) : req.method == "POST" ? unsigned(POST) : 0u;
    bool path_known = false;
    for (const auto& r : routes_) {
        std::smatch m;
        if (!std::regex_match(req.path, m, r.re)) continue;
        path_known = true;
        if (!(r.methods & method)) continue;
        req.params.clear();
        for (size_t i = 1; i < m.size(); ++i) req.params.push_back(m[i].str());
        try {
            return r.handler(req);
        } catch (...) {
            return failure_response(describe_current_exception() + "\nbij " + req.method + " " + req.path);
        }
    }
    if (path_known)
        return failure_response("MethodNotAllowed: methode " + req.method + " niet toegestaan voor " + req.path, 405);
    return failure_response("NotFound: geen pagina voor " + req.method + " " + req.path, 404);
}

}  // namespace kp::web
