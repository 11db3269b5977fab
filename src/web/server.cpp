#include "web/server.hpp"

#include <httplib.h>

#include <iostream>
#include <semaphore>

#include "web/failure.hpp"
#include "web/session.hpp"

namespace kp::web {

namespace {

// Four request workers. The connection pool is larger so that idle keep-alive connections,
// which hold a pool thread each, never keep a waiting request from a worker.
constexpr int REQUEST_WORKERS = 4;
constexpr int CONNECTION_THREADS = 32;

}  // namespace

std::string normalize_address(const std::string& addr) {
    const std::string prefix = "::ffff:";
    if (addr.rfind(prefix, 0) == 0 && addr.find('.') != std::string::npos) return addr.substr(prefix.size());
    return addr;
}

struct Server::Impl {
    const Router& router;
    ServerConfig config;
    httplib::Server http;
    std::counting_semaphore<REQUEST_WORKERS> workers{REQUEST_WORKERS};

    Impl(const Router& r, ServerConfig c) : router(r), config(std::move(c)) {}

    void serve(const httplib::Request& in, httplib::Response& out) {
        Request req;
        req.method = in.method;
        for (const auto& [k, v] : in.headers) req.headers.emplace_back(k, v);
        req.path = in.path;
        // httplib merges form fields into params; read the query from the target to keep them apart.
        if (const auto q = in.target.find('?'); q != std::string::npos) {
            httplib::Params query;
            httplib::detail::parse_query_text(in.target.substr(q + 1), query);
            for (const auto& [k, v] : query) req.query.emplace(k, v);
        }
        req.body = in.body;
        req.content_type = in.get_header_value("Content-Type");
        req.remote_addr = normalize_address(in.remote_addr);
        if (req.content_type.rfind("application/x-www-form-urlencoded", 0) == 0) {
            httplib::Params form;
            httplib::detail::parse_query_text(in.body, form);
            for (const auto& [k, v] : form) req.form.emplace(k, v);
        }
        for (const auto& [name, f] : in.files) {
            if (f.filename.empty()) req.form.emplace(name, f.content);
            else req.files[name] = UploadedFile{f.filename, f.content_type, f.content};
        }

        workers.acquire();
        Response res;
        try {
            res = handle(router, req, config);
        } catch (...) {
            res = failure_response(describe_current_exception() + "\nbij " + req.method + " " + req.path);
        }
        workers.release();
        if (config.debug) std::cout << req.method << " " << req.path << " " << res.status << std::endl;

        out.status = res.status;
        for (const auto& [k, v] : res.headers) out.set_header(k, v);
        if (!res.content_type.empty()) out.set_content(res.body, res.content_type);
        else out.body = res.body;
    }
};

Server::Server(const Router& router, ServerConfig config) : impl_(std::make_unique<Impl>(router, std::move(config))) {
    auto& http = impl_->http;
    http.new_task_queue = [] { return new httplib::ThreadPool(CONNECTION_THREADS); };
    http.set_tcp_nodelay(true);
    http.set_payload_max_length(64 * 1024 * 1024);
    const auto serve = [this](const httplib::Request& in, httplib::Response& out) { impl_->serve(in, out); };
    http.Get(".*", serve);
    http.Post(".*", serve);
    http.Put(".*", serve);
    http.Delete(".*", serve);
    http.Patch(".*", serve);
    http.Options(".*", serve);
    http.set_exception_handler([](const httplib::Request& in, httplib::Response& out, std::exception_ptr ep) {
        std::string what = "onbekende fout";
        try {
            std::rethrow_exception(ep);
        } catch (...) {
            what = describe_current_exception();
        }
        const Response r = failure_response(what + "\nbij " + in.method + " " + in.path);
        out.status = r.status;
        out.set_content(r.body, r.content_type);
    });
}

Server::~Server() = default;

int Server::bind(const std::string& host, int port) {
    if (port == 0) return impl_->http.bind_to_any_port(host);
    return impl_->http.bind_to_port(host, port) ? port : -1;
}

void Server::listen() { impl_->http.listen_after_bind(); }
void Server::stop() { impl_->http.stop(); }
std::string Server::name() { return std::string("cpp-httplib ") + CPPHTTPLIB_VERSION; }

}  // namespace kp::web
