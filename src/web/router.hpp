// One table of routes: path pattern, methods, handler (guards wrap handlers in the table).
#pragma once
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "web/http.hpp"

namespace kp::web {

using Handler = std::function<Response(Request&)>;

enum Method : unsigned { GET = 1, POST = 2, GET_POST = GET | POST };

struct Route {
    unsigned methods;
    std::string pattern;  // ECMAScript regex over the whole path; groups become Request::params
    Handler handler;
};

class Router {
public:
    explicit Router(const std::vector<Route>& routes);
    // Runs the matching handler; 404 and 405 (and any escaped exception) become the failure page.
    Response dispatch(Request& req) const;

private:
    struct Compiled {
        unsigned methods;
        std::regex re;
        Handler handler;
    };
    std::vector<Compiled> routes_;
};

}  // namespace kp::web
