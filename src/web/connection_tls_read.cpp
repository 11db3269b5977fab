// Reading requests on an HTTPS connection: the waits for a head and a body.
// Compiled apart from the rest of the server, beside the other halves.
#include "web/beast_connection_read.hpp"
#include "web/tls_stream.hpp"

namespace kp::web::detail {

template void Connection<TlsStream>::read_request();
template void Connection<TlsStream>::read_head();
template void Connection<TlsStream>::read_body();

}  // namespace kp::web::detail
