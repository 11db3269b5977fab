// The writing half of a connection: the interim answer and the pieces of an answer. Apart from the
// rest of the class, so that each stream's writes compile in a file of their own.
#pragma once
#include "web/beast_connection.hpp"

namespace kp::web::detail {

template <class Stream>
void Connection<Stream>::send_continue(unsigned version) {
    continue_.emplace(http::status::continue_, version);
    socket_layer().expires_after(CONTINUE_DEADLINE);
    http::async_write(stream_, *continue_, [self = this->shared_from_this()](beast::error_code ec, size_t) {
        if (ec) return self->close();
        self->read_body();
    });
}

template <class Stream>
void Connection<Stream>::write_piece() {
    http::async_write_some(stream_, *outgoing_->serializer,
                           [self = this->shared_from_this()](beast::error_code ec, size_t n) { self->on_piece(ec, n); });
}

}  // namespace kp::web::detail
