// One HTTP connection on Boost.Beast, for a plain or a TLS stream. Private to server.cpp and
// server_tls.cpp: nothing else includes Beast, so the rest of the build never pays for it.
//
// A connection costs no thread while it waits: reads and writes are asynchronous on the I/O
// threads, and only a complete request goes to one of the four workers. Deadlines cover a whole
// request head or body, not each byte, so a client that trickles bytes is closed on time.
#pragma once
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <chrono>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "util/text.hpp"
#include "web/failure.hpp"
#include "web/forms.hpp"
#include "web/pipeline.hpp"

namespace kp::web::detail {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;

inline constexpr auto HEAD_DEADLINE = 10s;      // the whole request head
inline constexpr auto BODY_DEADLINE = 30s;      // the whole body
inline constexpr auto IDLE_DEADLINE = 5s;       // keep-alive wait for the next request
inline constexpr auto WRITE_DEADLINE = 30s;     // a client that does not read its answer
inline constexpr auto DRAIN_DEADLINE = 5s;      // discarding a refused body before the close
inline constexpr size_t HEAD_LIMIT = 16 * 1024;
inline constexpr size_t HEADER_COUNT_LIMIT = 100;
inline constexpr int PER_ADDRESS_LIMIT = 16;

// Open connections per client address and in all; a slot is held for a connection's lifetime.
class ConnectionLimits {
public:
    explicit ConnectionLimits(int total_limit) : total_limit_(total_limit) {}

    class Slot {
    public:
        Slot(ConnectionLimits* owner, std::string address) : owner_(owner), address_(std::move(address)) {}
        Slot(Slot&& o) noexcept : owner_(std::exchange(o.owner_, nullptr)), address_(std::move(o.address_)) {}
        Slot(const Slot&) = delete;
        Slot& operator=(const Slot&) = delete;
        Slot& operator=(Slot&&) = delete;
        ~Slot() {
            if (owner_) owner_->release(address_);
        }

    private:
        ConnectionLimits* owner_;
        std::string address_;
    };

    std::optional<Slot> acquire(const std::string& address) {
        std::lock_guard lock(mutex_);
        int& n = per_address_[address];
        if (n >= PER_ADDRESS_LIMIT || total_ >= total_limit_) {
            if (n == 0) per_address_.erase(address);
            return std::nullopt;
        }
        ++n;
        ++total_;
        return Slot(this, address);
    }

private:
    void release(const std::string& address) {
        std::lock_guard lock(mutex_);
        const auto it = per_address_.find(address);
        if (it != per_address_.end() && --it->second <= 0) per_address_.erase(it);
        --total_;
    }

    std::mutex mutex_;
    std::unordered_map<std::string, int> per_address_;
    int total_ = 0;
    const int total_limit_;
};

// What every connection shares: the routes, the configuration, the four workers and the lane of
// the JSON saves.
struct ServerCore {
    const Router& router;
    ServerConfig config;
    asio::thread_pool& workers;
    asio::thread_pool& saves;
    ConnectionLimits& limits;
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
    Connection(Stream stream, ServerCore& core, ConnectionLimits::Slot slot, std::string remote)
        : stream_(std::move(stream)), core_(core), slot_(std::move(slot)), remote_(std::move(remote)) {}

    // Plain streams start reading at once; TLS streams after their handshake (see server_tls.cpp).
    void start() { read_request(); }
    Stream& stream() { return stream_; }
    auto& socket_layer() { return beast::get_lowest_layer(stream_); }

private:
    using Self = Connection<Stream>;

    void read_request() {
        parser_.emplace();
        parser_->header_limit(HEAD_LIMIT);
        parser_->body_limit(boost::none);  // each route's limit is applied once the head is known
        if (first_ || buffer_.size() > 0) return read_head();
        buffer_.shrink_to_fit();  // an idle connection keeps no room from an earlier large body
        // Between requests of a kept-alive connection: wait for the first byte of the next one.
        socket_layer().expires_after(IDLE_DEADLINE);
        stream_.async_read_some(buffer_.prepare(4096),
                                [self = this->shared_from_this()](beast::error_code ec, size_t n) {
                                    if (ec) return self->close();
                                    self->buffer_.commit(n);
                                    self->read_head();
                                });
    }

    void read_head() {
        socket_layer().expires_after(HEAD_DEADLINE);
        http::async_read_header(stream_, buffer_, *parser_,
                                [self = this->shared_from_this()](beast::error_code ec, size_t) { self->on_head(ec); });
    }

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
        const size_t limit = core_.router.body_limit(method, path);
        if (const auto length = parser_->content_length(); length && *length > limit)
            return refuse(413, "PayloadTooLarge: " + std::to_string(*length) + " bytes voor " + method + " " + path +
                                   " (grens " + std::to_string(limit) + ")");
        parser_->body_limit(limit);
        if (parser_->is_done()) return dispatch();
        // A body for a guarded page from someone its guard turns away is never read: the guard
        // answers the head alone, and the connection ends after the answer.
        if (!body_admitted(core_.router, method, path, std::string(head[http::field::cookie]), core_.config))
            return dispatch(Body::Refused);
        if (text::lower_ascii(std::string(head[http::field::expect])) == "100-continue") {
            continue_.emplace(http::status::continue_, head.version());
            socket_layer().expires_after(WRITE_DEADLINE);
            return http::async_write(stream_, *continue_, [self = this->shared_from_this()](beast::error_code ec, size_t) {
                if (ec) return self->close();
                self->read_body();
            });
        }
        read_body();
    }

    void read_body() {
        socket_layer().expires_after(BODY_DEADLINE);
        http::async_read(stream_, buffer_, *parser_, [self = this->shared_from_this()](beast::error_code ec, size_t) {
            if (ec == http::error::body_limit)
                return self->refuse(413, "PayloadTooLarge: body te groot voor " +
                                             std::string(self->parser_->get().method_string()) + " " +
                                             std::string(self->parser_->get().target()));
            if (ec) return self->close();
            self->dispatch();
        });
    }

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
        const RouteMatch route = core_.router.match(req.method, req.path);
        auto& lane = route.route && route.route->kind == Kind::JsonSave ? core_.saves : core_.workers;
        asio::post(lane, [self = this->shared_from_this(), req = std::move(req)]() mutable {
            Response res;
            try {
                res = handle(self->core_.router, req, self->core_.config);
            } catch (...) {
                res = failure_for_current_exception(req);
            }
            if (self->core_.config.debug) std::cout << req.method << " " << req.path << " " << res.status << std::endl;
            const bool head = req.method == "HEAD";
            asio::post(self->stream_.get_executor(), [self, res = std::move(res), head]() mutable {
                self->write(std::move(res), head);
            });
        });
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
        write(std::move(res), false);
    }

    void write(Response res, bool head) {
        const bool no_body = head || res.status == 304 || res.status == 204;
        auto header = std::make_shared<http::response_header<>>();
        header->version(version_);
        header->result(static_cast<unsigned>(res.status));
        for (const auto& [k, v] : res.headers) header->insert(k, v);
        if (!res.content_type.empty()) header->set(http::field::content_type, res.content_type);
        socket_layer().expires_after(WRITE_DEADLINE);
        if (no_body) {
            auto out = std::make_shared<http::response<http::empty_body>>(std::move(*header));
            out->keep_alive(keep_alive_);
            if (head) out->set(http::field::content_length, std::to_string(res.body.size()));
            return http::async_write(stream_, *out, [self = this->shared_from_this(), out](beast::error_code ec, size_t) {
                self->after_write(ec);
            });
        }
        auto out = std::make_shared<http::response<http::string_body>>(std::move(*header), std::move(res.body));
        out->keep_alive(keep_alive_);
        out->prepare_payload();
        http::async_write(stream_, *out, [self = this->shared_from_this(), out](beast::error_code ec, size_t) {
            self->after_write(ec);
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

    Stream stream_;
    ServerCore& core_;
    ConnectionLimits::Slot slot_;
    std::string remote_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
    std::optional<http::response<http::empty_body>> continue_;
    bool first_ = true;
    bool keep_alive_ = false;
    bool unread_body_ = false;  // the request's body was refused unread
    unsigned version_ = 11;
};

}  // namespace kp::web::detail
