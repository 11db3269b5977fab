// One table of routes: method, path pattern, handler, and the kind that tells the web layer what a
// request to it may do (guards wrap handlers in the table).
#pragma once
#include <cstddef>
#include <functional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "web/http.hpp"

namespace kp::web {

using Handler = std::function<Response(Request&)>;

// Whom a route serves; the web layer takes no request body from anyone else.
enum class Guard { None, Participant, Admin };

// A handler with the sign-in it demands: a plain function demands none, guards.hpp makes the rest.
struct Endpoint {
    Handler handler;
    Guard guard = Guard::None;

    template <typename F>
        requires(!std::is_same_v<std::decay_t<F>, Endpoint> && std::is_invocable_r_v<Response, F&, Request&>)
    Endpoint(F f) : handler(std::move(f)) {}
    Endpoint(Handler h, Guard g) : handler(std::move(h)), guard(g) {}
    Response operator()(Request& req) const { return handler(req); }
};

enum Method : unsigned { GET = 1, POST = 2, GET_POST = GET | POST };

// What a route does, and so what the web layer demands of a request to it.
enum class Kind {
    Page,      // shows something; its POST (a form) is an action
    Action,    // changes data even on GET: refused from other sites, never run for HEAD
    JsonSave,  // an action whose body is application/json
    Upload,    // an action with a body limit of its own
};

inline constexpr size_t FORM_LIMIT = 64 * 1024;
inline constexpr size_t JSON_LIMIT = 1024 * 1024;

struct Route {
    unsigned methods;
    // A literal path whose segments may be "<int>" (digits, captured) or, last, "<path>" (the rest,
    // captured); captures become Request::params. No regular expression runs on a visitor's path.
    std::string pattern;
    Endpoint handler;
    Kind kind = Kind::Page;
    size_t body_limit = 0;  // Upload only
};

// A request's route, found once as its head arrives and carried with it to the handler.
struct RouteMatch {
    const Route* route = nullptr;  // null: no route for this method
    std::vector<std::string> params;
    // What the routes of the path take, for the Allow header: HEAD only where the GET is a page.
    bool get = false, head = false, post = false;
    bool path_known() const { return get || post; }  // some route serves the path, maybe with another method
};

class Router {
public:
    explicit Router(std::vector<Route> routes);
    // method is GET, HEAD or POST; HEAD finds the GET route.
    RouteMatch match(const std::string& method, const std::string& path) const;
    // Matches the request and runs its handler, as dispatch() below.
    Response dispatch(Request& req) const;

private:
    std::vector<Route> routes_;
};

// Runs the matched handler with the route's captures as req.params; 404 and 405 (and any escaped
// exception) become the failure page.
Response dispatch(const RouteMatch& match, Request& req);
// The Allow header's value: the methods the path's routes take ("GET, HEAD, POST"), without
// `except` (the method just refused).
std::string allowed_methods(const RouteMatch& match, const std::string& except = "");
// The largest body the request may send, known from its head.
size_t body_limit(const RouteMatch& match);

}  // namespace kp::web
