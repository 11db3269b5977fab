#include "web/server.hpp"

#include <boost/beast/version.hpp>

#include <thread>

#include "util/network.hpp"
#include "util/system.hpp"

#include "web/beast_connection.hpp"
#include "web/server_tls.hpp"

namespace kp::web {

using namespace detail;

namespace {

constexpr int REQUEST_WORKERS = 4;
// JSON saves: short, and on the evening of the deadline many at once beside the page views.
constexpr int SAVE_WORKERS = 2;
// Reads and writes of all connections; handlers never run here.
constexpr int IO_THREADS = 2;
constexpr int LISTEN_BACKLOG = 4096;
// Descriptors beside the connections: database files, logs, the listening socket, feeds, mail.
constexpr int OTHER_DESCRIPTORS = 256;
// The kernel keeps at most this much of an answer unsent per connection: a slow reader's answer
// waits in the shared body, not in a socket buffer of megabytes for each reader.
constexpr int UNSENT_LIMIT = 128 * 1024;

// The rules with the total lowered to what the descriptors allow; connections chosen to be
// closed still hold theirs for a moment, up to a batch of total / 64.
ConnectionRules within_descriptors(ConnectionRules rules) {
    const int batch = std::max(1, rules.total / 64);
    const int limit = sys::raise_descriptor_limit(rules.total + batch + OTHER_DESCRIPTORS);
    rules.total = std::max(1, std::min(rules.total, limit - batch - OTHER_DESCRIPTORS));
    return rules;
}

// A connection over the caps gets a short 503 and is closed; it never reaches a handler.
void refuse_connection(tcp::socket socket) {
    static const std::string answer =
        "HTTP/1.1 503 Service Unavailable\r\nRetry-After: 1\r\nContent-Type: text/plain; charset=utf-8\r\n"
        "Content-Length: 31\r\nConnection: close\r\n\r\nTe veel verbindingen; probeer zo";
    auto stream = std::make_shared<beast::tcp_stream>(std::move(socket));
    stream->expires_after(2s);
    asio::async_write(*stream, asio::buffer(answer), [stream](beast::error_code, size_t) {
        beast::error_code ignored;
        stream->socket().shutdown(tcp::socket::shutdown_both, ignored);
    });
}

}  // namespace

std::string normalize_address(const std::string& addr) {
    const std::string prefix = "::ffff:";
    if (addr.rfind(prefix, 0) == 0 && addr.find('.') != std::string::npos) return addr.substr(prefix.size());
    return addr;
}

struct Server::Impl {
    const ConnectionRules rules;
    // Before the I/O context: the connections that its destructor ends give back their places.
    ConnectionBudget budget;
    SharedBodies bodies;
    asio::io_context ioc{IO_THREADS};
    MemoryReturn memory{ioc};
    asio::thread_pool workers{REQUEST_WORKERS};
    asio::thread_pool saves{SAVE_WORKERS};
    ServerCore core;
    tcp::acceptor acceptor{ioc};
    asio::steady_timer retry{ioc};
    std::shared_ptr<TlsContext> tls;

    Impl(const Router& router, ServerConfig config, ConnectionRules rules)
        : rules(within_descriptors(rules)),
          budget(this->rules, {REQUEST_WORKERS, SAVE_WORKERS}),
          core{router, std::move(config), this->rules, workers, saves, budget, bodies, memory} {
        if (core.config.tls()) tls = make_tls_context(core.config.tls_cert, core.config.tls_key);
    }

    void accept() {
        acceptor.async_accept(asio::make_strand(ioc), [this](beast::error_code ec, tcp::socket socket) {
            if (ec == asio::error::operation_aborted) return;
            if (ec) {
                // Out of descriptors or a similar passing trouble: breathe, then go on accepting.
                retry.expires_after(50ms);
                return retry.async_wait([this](beast::error_code) { accept(); });
            }
            serve(std::move(socket));
            accept();
        });
    }

    void serve(tcp::socket socket) {
        beast::error_code ec;
        socket.set_option(tcp::no_delay(true), ec);
        net::limit_unsent(net::SocketHandle(socket.native_handle()), UNSENT_LIMIT);
        const auto endpoint = socket.remote_endpoint(ec);
        if (ec) return;
        std::string remote = normalize_address(endpoint.address().to_string());
        auto ticket = budget.admit(address_key(remote));
        if (!ticket) return refuse_connection(std::move(socket));
        if (tls) return start_tls_connection(*tls, std::move(socket), core, std::move(*ticket), std::move(remote));
        auto conn = std::make_shared<Connection<PlainStream>>(PlainStream(std::move(socket)), core,
                                                                    std::move(*ticket), std::move(remote));
        conn->watch();
        conn->start();
    }
};

Server::Server(const Router& router, ServerConfig config, ConnectionRules rules)
    : impl_(std::make_unique<Impl>(router, std::move(config), rules)) {
    // A client that goes away mid-answer must not end the process.
    sys::ignore_broken_pipes();
}

Server::~Server() {
    stop();
    impl_->workers.join();
    impl_->saves.join();
}

int Server::bind(const std::string& host, int port) {
    beast::error_code ec;
    const auto address = asio::ip::make_address(host == "localhost" ? "127.0.0.1" : host, ec);
    if (ec) return -1;
    const tcp::endpoint endpoint(address, static_cast<unsigned short>(port));
    auto& acceptor = impl_->acceptor;
    acceptor.open(endpoint.protocol(), ec);
    if (!ec && !net::prepare_listener(net::SocketHandle(acceptor.native_handle())))
        ec = asio::error::access_denied;
    if (!ec) acceptor.bind(endpoint, ec);
    if (!ec) acceptor.listen(LISTEN_BACKLOG, ec);
    if (ec) {
        acceptor.close(ec);
        return -1;
    }
    return acceptor.local_endpoint().port();
}

void Server::listen() {
    impl_->accept();
    std::vector<std::thread> extra;
    for (int i = 1; i < IO_THREADS; ++i) extra.emplace_back([this] { impl_->ioc.run(); });
    impl_->ioc.run();
    for (auto& t : extra) t.join();
}

void Server::stop() { impl_->ioc.stop(); }

std::string Server::name() { return BOOST_BEAST_VERSION_STRING; }

}  // namespace kp::web
