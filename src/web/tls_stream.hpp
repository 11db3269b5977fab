// The stream of an HTTPS connection. Only the files that make or serve such connections include it.
#pragma once
#include <boost/asio/ssl.hpp>
#include <boost/beast/ssl.hpp>

#include "web/beast_connection.hpp"

namespace kp::web::detail {

using TlsStream = beast::ssl_stream<beast::tcp_stream>;

}  // namespace kp::web::detail
