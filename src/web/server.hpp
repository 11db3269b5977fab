// The HTTP server: the only code that sees the HTTP library.
#pragma once
#include <memory>
#include <string>

#include "web/connection_budget.hpp"
#include "web/pipeline.hpp"

namespace kp::web {

class Server {
public:
    Server(const Router& router, ServerConfig config, ConnectionRules rules = {});
    ~Server();
    // Binds to host:port (port 0 picks a free one) and returns the port; -1 when binding fails.
    int bind(const std::string& host, int port);
    // Serves until stop(); requests are handled by the workers of their lane (page views, JSON
    // saves), a few at once in each (server.cpp).
    void listen();
    void stop();
    static std::string name();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// "::ffff:1.2.3.4" -> "1.2.3.4"; other addresses unchanged.
std::string normalize_address(const std::string& addr);

}  // namespace kp::web
