// Writing on a plain HTTP connection: the interim answer and the pieces of an answer.
// Compiled apart from the rest of the server, beside the other halves.
#include "web/beast_connection_write.hpp"

namespace kp::web::detail {

template void Connection<PlainStream>::send_continue(unsigned);
template void Connection<PlainStream>::write_piece();

}  // namespace kp::web::detail
