// Reading requests on a plain HTTP connection: the waits for a head and a body.
// Compiled apart from the rest of the server, beside the other halves.
#include "web/beast_connection_read.hpp"

namespace kp::web::detail {

template void Connection<PlainStream>::read_request();
template void Connection<PlainStream>::read_head();
template void Connection<PlainStream>::read_body();

}  // namespace kp::web::detail
