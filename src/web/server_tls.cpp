/*
 * Builds the server's TLS context from a certificate and key, and starts each accepted socket as
 * an encrypted connection. A bad cipher list, certificate or key throws while the context is made,
 * before any connection uses it. After a successful handshake the connection goes on through
 * start(), as a plain one does.
 */
#include "web/server_tls.hpp"

#include "web/tls_stream.hpp"

namespace kp::web::detail {

namespace ssl = asio::ssl;

// Each cipher comes in an ECDSA and an RSA form, so a certificate of either key type finds a
// suite.
constexpr const char* TLS12_CIPHERS =
    "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-AES128-GCM-SHA256:ECDHE-ECDSA-AES256-GCM-SHA384:"
    "ECDHE-RSA-AES256-GCM-SHA384:ECDHE-ECDSA-CHACHA20-POLY1305:ECDHE-RSA-CHACHA20-POLY1305";

struct TlsContext {
    ssl::context context{ssl::context::tls_server};
};

std::shared_ptr<TlsContext> make_tls_context(const std::string& cert_file, const std::string& key_file) {
    auto tls = std::make_shared<TlsContext>();
    // tls_server by itself negotiates a range of versions; these options strike out everything
    // below TLS 1.2.
    tls->context.set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3 |
                             ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1 | ssl::context::single_dh_use);
    // TLS 1.2 only with forward-secret AEAD suites; TLS 1.3 has nothing else and keeps its defaults.
    if (SSL_CTX_set_cipher_list(tls->context.native_handle(), TLS12_CIPHERS) != 1)
        throw std::runtime_error("TLS-versleuteling niet in te stellen");
    beast::error_code ec;
    tls->context.use_certificate_chain_file(cert_file, ec);
    if (ec) throw std::runtime_error("certificaat " + cert_file + " niet te lezen: " + ec.message());
    // Loaded after the certificate, so that OpenSSL also compares the two: a key that does not
    // belong to the certificate fails here, not at the first handshake.
    tls->context.use_private_key_file(key_file, ssl::context::pem, ec);
    if (ec) throw std::runtime_error("sleutel " + key_file + " niet te lezen: " + ec.message());
    return tls;
}

void start_tls_connection(TlsContext& tls, tcp::socket socket, ServerCore& core, ConnectionBudget::Ticket ticket,
                          std::string remote) {
    auto conn = std::make_shared<Connection<TlsStream>>(TlsStream(beast::tcp_stream(std::move(socket)), tls.context), core,
                                                     std::move(ticket), std::move(remote));
    conn->watch();
    // Set before the handshake begins, so a client that connects and stays silent is held to a
    // deadline as well.
    conn->socket_layer().expires_after(core.rules.head);
    // The captured conn keeps the connection, and the ticket moved into it, alive until the
    // handshake ends. On failure it is closed without ever reaching start().
    conn->stream().async_handshake(ssl::stream_base::server, [conn](beast::error_code ec) {
        if (ec) return conn->socket_layer().close();
        conn->start();
    });
}

}  // namespace kp::web::detail
