// HTTPS connections, built in a translation unit of their own (Beast with TLS compiles slowly).
#pragma once
#include <memory>
#include <string>

#include "web/beast_connection.hpp"

namespace kp::web::detail {

struct TlsContext;
// Loads the PEM certificate chain and key; throws std::runtime_error with a Dutch message.
std::shared_ptr<TlsContext> make_tls_context(const std::string& cert_file, const std::string& key_file);
// Handshakes within the head deadline, then serves the connection as a plain one would.
void start_tls_connection(TlsContext& tls, tcp::socket socket, ServerCore& core, ConnectionBudget::Ticket ticket,
                          std::string remote);

}  // namespace kp::web::detail
