// The reading half of a connection: the waits for a request's head and body. Apart from the rest
// of the class, so that each stream's reads compile in a file of their own, beside its writes.
#pragma once
#include "web/beast_connection.hpp"

namespace kp::web::detail {

template <class Stream>
void Connection<Stream>::read_request() {
    parser_.emplace();
    parser_->header_limit(HEAD_LIMIT);
    parser_->body_limit(boost::none);  // each route's limit is applied once the head is known
    if (first_ || buffer_.size() > 0) return read_head();
    buffer_.shrink_to_fit();  // an idle connection keeps no room from an earlier large body
    // Between requests of a kept-alive connection: wait for the first byte of the next one.
    ticket_.enter(Phase::Idle);
    socket_layer().expires_after(core_.rules.idle);
    stream_.async_read_some(buffer_.prepare(4096), [self = this->shared_from_this()](beast::error_code ec, size_t n) {
        if (ec) return self->close();
        self->buffer_.commit(n);
        self->read_head();
    });
}

template <class Stream>
void Connection<Stream>::read_head() {
    ticket_.enter(Phase::Reading);
    socket_layer().expires_after(core_.rules.head);
    http::async_read_header(stream_, buffer_, *parser_,
                            [self = this->shared_from_this()](beast::error_code ec, size_t) { self->on_head(ec); });
}

template <class Stream>
void Connection<Stream>::read_body() {
    socket_layer().expires_after(core_.rules.body);
    http::async_read(stream_, buffer_, *parser_, [self = this->shared_from_this()](beast::error_code ec, size_t) {
        if (ec == http::error::body_limit)
            return self->refuse(413, "PayloadTooLarge: body te groot voor " + std::string(self->parser_->get().method_string()) +
                                         " " + std::string(self->parser_->get().target()));
        if (ec) return self->close();
        self->dispatch();
    });
}

}  // namespace kp::web::detail
