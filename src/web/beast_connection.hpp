// One HTTP connection on Boost.Beast, for a plain or a TLS stream. Private to the server's files:
// nothing else includes Beast, so the rest of the build never pays for it. The reads and the writes
// of each stream, where most of Beast's code is made, are instantiated in files of their own
// (connection_*.cpp) that compile side by side; here they are only declared.
//
// A connection costs no thread while it waits: reads and writes are asynchronous on the I/O
// threads, and only a complete request goes to a worker of its lane. Deadlines cover a whole
// request head or body, not each byte, so a client that trickles bytes is closed on time. An
// answer goes out in pieces straight from its body's buffer, which connections sending the same
// bytes share, so a slow reader holds no copy of its own.
#pragma once
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <atomic>
#include <chrono>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include "util/network.hpp"
#include "util/system.hpp"
#include "util/text.hpp"
#include "web/connection_budget.hpp"
#include "web/failure.hpp"
#include "web/forms.hpp"
#include "web/pipeline.hpp"
#include "web/shared_bodies.hpp"

namespace kp::web::detail {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;

inline constexpr auto CONTINUE_DEADLINE = 30s;  // the interim "100 Continue" answer
inline constexpr auto DRAIN_DEADLINE = 5s;      // discarding a refused body before the close
inline constexpr size_t HEAD_LIMIT = 16 * 1024;
inline constexpr size_t HEADER_COUNT_LIMIT = 100;
inline constexpr size_t PIECE = 64 * 1024;  // an answer is written at most this much at a time

// The stream of a plain HTTP connection; TLS connections have theirs in web/tls_stream.hpp.
using PlainStream = beast::tcp_stream;

// Memory of big answers and bodies goes back to the system a second after they are gone: the
// allocator keeps freed blocks for reuse (host/platform.cpp), and after a burst of large answers
// to slow readers that was gigabytes. At most once a second, and only when much lies free.
class MemoryReturn {
public:
    // Bodies from this size on leave much behind: a compressed answer this large was a page of
    // megabytes while it was made.
    static constexpr size_t BIG = 256 * 1024;
    explicit MemoryReturn(asio::io_context& ioc) : timer_(asio::make_strand(ioc)) {}

    // A body of `bytes` is gone, or is about to be.
    void freed(size_t bytes) {
        if (bytes < BIG || armed_.exchange(true)) return;
        asio::post(timer_.get_executor(), [this] {
            timer_.expires_after(1s);
            timer_.async_wait([this](beast::error_code ec) {
                armed_ = false;
                if (!ec) sys::return_free_memory();
            });
        });
    }

private:

    asio::steady_timer timer_;
    std::atomic<bool> armed_{false};
};

// What every connection shares: the routes, the configuration, the two lanes of workers (page
// views, JSON saves), the connection budget and the bodies being sent.
struct ServerCore {
    const Router& router;
    ServerConfig config;
    ConnectionRules rules;
    asio::thread_pool& workers;
    asio::thread_pool& saves;
    ConnectionBudget& budget;
    SharedBodies& bodies;
    MemoryReturn& memory;
};

// "%2F" -> "/"; a malformed escape is kept as it is (the router then finds nothing).
inline std::string decode_path(std::string_view raw) {
    std::string out;
    out.reserve(raw.size());
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    for (size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '%' && i + 2 < raw.size()) {
            const int h = hex(raw[i + 1]), l = hex(raw[i + 2]);
            if (h >= 0 && l >= 0) {
                out += char(h * 16 + l);
                i += 2;
                continue;
            }
        }
        out += raw[i];
    }
    return out;
}

template <class Stream>
class Connection : public std::enable_shared_from_this<Connection<Stream>> {
public:
    Connection(Stream stream, ServerCore& core, ConnectionBudget::Ticket ticket, std::string remote)
        : stream_(std::move(stream)), core_(core), ticket_(std::move(ticket)), remote_(std::move(remote)) {}

    // Lets the budget close this connection when it needs the room; right after construction.
    void watch() {
        ticket_.on_evict([weak = this->weak_from_this(), executor = stream_.get_executor()] {
            asio::post(executor, [weak] {
                if (auto self = weak.lock()) self->close();
            });
        });
    }
    // Plain streams start reading at once; TLS streams after their handshake (see server_tls.cpp).
    void start() { read_request(); }
    Stream& stream() { return stream_; }
    auto& socket_layer() { return beast::get_lowest_layer(stream_); }

private:
    using Self = Connection<Stream>;

    void read_request();

    void read_head();

    void on_head(beast::error_code ec) {
        first_ = false;
        if (ec == http::error::header_limit) return refuse(431, "RequestHeaderFieldsTooLarge: kop van het verzoek groter dan 16 KiB");
        if (ec == http::error::end_of_stream || ec == beast::error::timeout || ec == asio::error::eof ||
            ec == asio::error::connection_reset || ec == asio::error::operation_aborted)
            return close();
        if (ec) return refuse(400, "BadRequest: onleesbaar verzoek (" + ec.message() + ")");
        const auto& head = parser_->get();
        if (size_t(std::distance(head.begin(), head.end())) > HEADER_COUNT_LIMIT)
            return refuse(431, "RequestHeaderFieldsTooLarge: meer dan 100 kopregels");

        const std::string method(head.method_string());
        std::string coding;  // every Transfer-Encoding line, each after a comma
        for (const auto& f : head) if (f.name() == http::field::transfer_encoding) coding += "," + std::string(f.value());
        if (auto no = refuse_head(method, head.version(), head.count(http::field::host), head[http::field::host], coding))
            return refuse(no->status, no->description);
        const std::string path = decode_path(path_part(head.target()));
        // The one lookup of the route: its kind and guard decide here, its lane and handler later.
        route_ = core_.router.match(method, path);
        const size_t limit = body_limit(route_);
        if (const auto length = parser_->content_length(); length && *length > limit)
            return refuse(413, "PayloadTooLarge: " + std::to_string(*length) + " bytes voor " + method + " " + path +
                                   " (grens " + std::to_string(limit) + ")");
        parser_->body_limit(limit);
        if (parser_->is_done()) return dispatch();
        // A body for a guarded page from someone its guard turns away is never read: the guard
        // answers the head alone, and the connection ends after the answer.
        if (!body_admitted(route_, std::string(head[http::field::cookie]), core_.config))
            return dispatch(Body::Refused);
        if (text::lower_ascii(std::string(head[http::field::expect])) == "100-continue") return send_continue(head.version());
        read_body();
    }

    void read_body();
    // The interim "100 Continue", then the body.
    void send_continue(unsigned version);

    static std::string_view path_part(std::string_view target) {
        // An absolute-form target ("http://host/path") names the path after its authority.
        if (const auto scheme = target.find("://"); scheme != std::string_view::npos && scheme < target.find('/')) {
            const auto slash = target.find('/', scheme + 3);
            target = slash == std::string_view::npos ? std::string_view("/") : target.substr(slash);
        }
        return target.substr(0, target.find('?'));
    }

    Request make_request() {
        auto& in = parser_->get();
        Request req;
        req.method = std::string(in.method_string());
        req.path = decode_path(path_part(in.target()));
        for (const auto& f : in) req.headers.emplace_back(std::string(f.name_string()), std::string(f.value()));
        req.content_type = std::string(in[http::field::content_type]);
        req.remote_addr = remote_;
        req.body = std::move(in.body());
        return req;
    }

    enum class Body { Read, Refused };

    void dispatch(Body body = Body::Read) {
        socket_layer().expires_never();  // no deadline while a worker has the request
        keep_alive_ = body == Body::Read && parser_->get().keep_alive();
        unread_body_ = body == Body::Refused;
        version_ = parser_->get().version();
        Request req = make_request();
        const std::string target(parser_->get().target());
        if (const auto q = target.find('?'); q != std::string::npos) {
            auto query = forms::parse_urlencoded(std::string_view(target).substr(q + 1));
            if (!query) return refuse(400, "BadRequest: ongeldige queryparameters bij " + req.method + " " + req.path);
            req.query = std::move(*query);
        }
        if (body == Body::Read && !forms::parse_body(req))
            return refuse(400, "BadRequest: ongeldige formuliergegevens bij " + req.method + " " + req.path);

        // A save never waits in the queue of page views: it has workers of its own.
        const int lane = route_.route && route_.route->kind == Kind::JsonSave ? 1 : 0;
        request_ = std::move(req);
        ticket_.enter(Phase::Handling);
        ticket_.begin_request(lane, [self = this->shared_from_this(), lane] {
            asio::post(lane == 1 ? self->core_.saves : self->core_.workers, [self, lane] { self->handle_request(lane); });
        });
    }

    // On a worker; the connection waits meanwhile, so nothing else touches request_.
    void handle_request(int lane) {
        Request& req = *request_;
        Response res;
        try {
            res = handle(route_, req, core_.config);
        } catch (...) {
            res = failure_for_current_exception(req);
        }
        if (core_.config.debug) std::cout << req.method << " " << req.path << " " << res.status << std::endl;
        const bool head = req.method == "HEAD";
        // A big answer leaves a page's working memory free behind it, a big request its body.
        const size_t freed = std::max(req.body.size(), res.body.size());
        auto body = core_.bodies.hold(std::move(res.body));
        request_.reset();
        ticket_.end_request(lane);
        asio::post(stream_.get_executor(), [self = this->shared_from_this(), res = std::move(res), body = std::move(body),
                                            head]() mutable { self->write(std::move(res), std::move(body), head); });
        core_.memory.freed(freed);
    }

    // A request refused before any handler: the "Fout" page, then the connection ends.
    void refuse(int status, const std::string& description) {
        keep_alive_ = false;
        // A body too large is still on its way: closing at once would reset the connection before
        // the client reads the answer, so it is drained like a body refused by its guard.
        if (status == 413) unread_body_ = true;
        if (parser_ && parser_->is_header_done()) version_ = parser_->get().version();
        Response res = failure_response(description, status);
        add_security_headers("", res, core_.config);
        auto body = core_.bodies.hold(std::move(res.body));
        write(std::move(res), std::move(body), false);
    }

    // The head and body go out in pieces of at most PIECE bytes, straight from the body's
    // buffer; meanwhile the pace check closes a reader that takes less than floor_bytes in a
    // floor_window.
    void write(Response res, SharedBodies::Body body, bool head) {
        auto out = std::make_unique<Outgoing>();
        auto& msg = out->message;
        msg.version(version_);
        msg.result(static_cast<unsigned>(res.status));
        for (const auto& [k, v] : res.headers) msg.insert(k, v);
        if (!res.content_type.empty()) msg.set(http::field::content_type, res.content_type);
        msg.keep_alive(keep_alive_);
        out->size = body->size();
        if (head) {
            msg.set(http::field::content_length, std::to_string(body->size()));
        } else if (res.status != 304 && res.status != 204) {
            msg.body() = {body->data(), body->size()};
            msg.content_length(body->size());
            out->body = std::move(body);
        }
        out->serializer.emplace(msg);
        out->serializer->limit(PIECE);
        outgoing_ = std::move(out);
        ++answers_;
        sent_ = 0;
        socket_layer().expires_never();
        check_pace_after(delivered());
        write_piece();
    }

    void write_piece();

    void on_piece(beast::error_code ec, size_t n) {
        sent_ += n;
        if (!ec && !outgoing_->serializer->is_done()) return write_piece();
        pace_.cancel();
        const size_t size = outgoing_->size;
        outgoing_.reset();
        core_.memory.freed(size);
        after_write(ec);
    }

    // Bytes of this answer that reached the client: what the kernel took, less what still waits
    // in its send queue (sent but not acknowledged, or not sent). Counted at the socket, since
    // the kernel takes an answer in steps of up to 64 KiB however slowly the client reads.
    long long delivered() {
        return (long long)sent_ - net::unsent_bytes(net::SocketHandle(socket_layer().socket().native_handle()));
    }

    // One floor_window from now: closes the connection unless floor_bytes more have reached the
    // client than `delivered` now; else starts the next window.
    void check_pace_after(long long delivered_now) {
        ticket_.enter(Phase::Writing);
        pace_.expires_after(core_.rules.floor_window);
        pace_.async_wait([self = this->shared_from_this(), answer = answers_, delivered_now](beast::error_code ec) {
            if (ec || !self->outgoing_ || self->answers_ != answer) return;
            const long long now = self->delivered();
            if (now - delivered_now < (long long)self->core_.rules.floor_bytes) return self->abort();
            self->check_pace_after(now);
        });
    }

    void after_write(beast::error_code ec) {
        if (!ec && unread_body_) return drain_then_close();
        if (ec || !keep_alive_) return close();
        read_request();
    }

    // The client may still be sending the body we did not read; closing now would reset the
    // connection, and its browser could lose the answer. So we stop sending, discard what comes
    // for a short while, and close.
    void drain_then_close() {
        ticket_.enter(Phase::Reading);
        beast::error_code ignored;
        socket_layer().socket().shutdown(tcp::socket::shutdown_send, ignored);
        socket_layer().expires_after(DRAIN_DEADLINE);
        drain();
    }

    void drain() {
        buffer_.clear();
        socket_layer().async_read_some(buffer_.prepare(16 * 1024), [self = this->shared_from_this()](beast::error_code ec, size_t) {
            if (ec) return self->close();
            self->drain();
        });
    }

    void close() {
        beast::error_code ignored;
        socket_layer().socket().shutdown(tcp::socket::shutdown_both, ignored);
        socket_layer().close();
    }

    // Ends the connection with a reset: what of the answer still waits in the kernel is dropped
    // at once instead of being sent on at the reader's pace.
    void abort() {
        beast::error_code ignored;
        socket_layer().socket().set_option(asio::socket_base::linger(true, 0), ignored);
        socket_layer().close();
    }

    // An answer on its way; the serializer points into the message, the message into the body
    // (none for HEAD, 204 and 304).
    struct Outgoing {
        http::response<http::span_body<const char>> message;
        std::optional<http::response_serializer<http::span_body<const char>>> serializer;
        SharedBodies::Body body;
        size_t size = 0;  // of the body the handler made
    };

    Stream stream_;
    ServerCore& core_;
    ConnectionBudget::Ticket ticket_;
    std::string remote_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
    std::optional<http::response<http::empty_body>> continue_;
    RouteMatch route_;                // of the request being read or handled
    std::optional<Request> request_;  // with a worker
    std::unique_ptr<Outgoing> outgoing_;
    asio::steady_timer pace_{stream_.get_executor()};  // the check of an answer's pace
    unsigned answers_ = 0;  // answers begun, so a check meant for an earlier one does nothing
    size_t sent_ = 0;       // bytes of this answer the kernel took
    bool first_ = true;
    bool keep_alive_ = false;
    bool unread_body_ = false;  // the request's body was refused unread
    unsigned version_ = 11;
};

}  // namespace kp::web::detail
