// Writing on an HTTPS connection: the interim answer and the pieces of an answer.
// Compiled apart from the rest of the server, beside the other halves.
#include "web/beast_connection_write.hpp"
#include "web/tls_stream.hpp"

namespace kp::web::detail {

template void Connection<TlsStream>::send_continue(unsigned);
template void Connection<TlsStream>::write_piece();

}  // namespace kp::web::detail
