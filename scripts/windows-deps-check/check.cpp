// Touches each library once and prints its version: a link error or a missing DLL shows here
// before it shows in the project.
#include <SQLiteCpp/SQLiteCpp.h>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/version.hpp>
#include <brotli/decode.h>
#include <brotli/encode.h>
#include <curl/curl.h>
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <openssl/ssl.h>
#include <qrencode.h>
#include <sodium.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>
#include <sqlite3.h>
#include <zlib.h>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

// Turns a failed check into an exception, which main prints before it returns 1, so later checks
// don't run.
void require(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(what);
}

// Sends non-ASCII text through an in-memory database and returns the version that the SQL engine
// itself reports.
std::string sqlite_round_trip() {
    SQLite::Database db(":memory:", SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    db.exec("CREATE TABLE t (v TEXT); INSERT INTO t VALUES ('é')");
    SQLite::Statement query(db, "SELECT v, sqlite_version() FROM t");
    require(query.executeStep(), "sqlite: no row");
    // The expected value is spelled as the UTF-8 bytes of é, so a source file compiled in another
    // encoding fails here too.
    require(query.getColumn(0).getString() == "\xc3\xa9", "sqlite: text changed");
    return query.getColumn(1).getString();
}

// Compresses and restores the text, and returns the compressed size for the log line.
std::size_t brotli_round_trip(const std::string& text) {
    // Sized for the worst case; the encoder then overwrites packed_size with the bytes it really
    // used.
    std::vector<uint8_t> packed(BrotliEncoderMaxCompressedSize(text.size()));
    std::size_t packed_size = packed.size();
    require(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, text.size(),
                                  reinterpret_cast<const uint8_t*>(text.data()), &packed_size, packed.data()),
            "brotli: encode");
    std::string back(text.size(), '\0');
    // Goes in as the capacity and comes out as the bytes written. Shorter output would leave
    // trailing zeros in the buffer and fail the comparison.
    std::size_t back_size = back.size();
    require(BrotliDecoderDecompress(packed_size, packed.data(), &back_size, reinterpret_cast<uint8_t*>(back.data())) ==
                    BROTLI_DECODER_RESULT_SUCCESS &&
                back == text,
            "brotli: decode");
    return packed_size;
}

class Counter {
public:
    virtual ~Counter() = default;
    virtual int next() = 0;
};
class MockCounter : public Counter {
public:
    MOCK_METHOD(int, next, (), (override));
};

// WillOnce also expects exactly one call, so a missing or a second call fails the test.
TEST(DepsCheck, MockAnswers) {
    MockCounter counter;
    EXPECT_CALL(counter, next()).WillOnce(testing::Return(7));
    EXPECT_EQ(counter.next(), 7);
}

}  // namespace

// The library checks come first and stop at the first failure; after them the exit code is that of
// the test run.
int main(int argc, char** argv) {
    try {
        auto log = spdlog::stdout_logger_mt("check");
        log->set_pattern("%v");

        std::string sqlite = sqlite_round_trip();
        log->info("sqlite {} (library {}), SQLiteCpp {}", sqlite, sqlite3_libversion(), SQLITECPP_VERSION);

        // Zero means initialised now and 1 already initialised; only a negative value is a
        // failure.
        require(sodium_init() >= 0, "sodium_init");
        unsigned char hash[crypto_generichash_BYTES];
        crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>("x"), 1, nullptr, 0);
        log->info("libsodium {} (random {:08x})", sodium_version_string(), randombytes_random());

        SSL_CTX* ctx = SSL_CTX_new(TLS_method());
        require(ctx != nullptr, "SSL_CTX_new");
        SSL_CTX_free(ctx);
        log->info("{}", OpenSSL_version(OPENSSL_VERSION));

        // Comes before any easy handle is made; the matching cleanup follows once the handle is
        // gone.
        require(curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK, "curl_global_init");
        const curl_version_info_data* curl = curl_version_info(CURLVERSION_NOW);
        std::string protocols;
        // The protocol list ends with a null pointer rather than carrying a count.
        for (const char* const* p = curl->protocols; *p; ++p) protocols += std::string(" ") + *p;
        log->info("{} (protocols:{})", curl_version(), protocols);
        CURL* easy = curl_easy_init();
        // Setting the option is the check: libcurl returns an error for one it doesn't support.
        // The cast matters because curl_easy_setopt is variadic and reads a long here.
        require(easy && curl_easy_setopt(easy, CURLOPT_SSL_OPTIONS, long(CURLSSLOPT_NATIVE_CA)) == CURLE_OK,
                "curl: CURLSSLOPT_NATIVE_CA");
        curl_easy_cleanup(easy);
        curl_global_cleanup();

        std::string text(4000, 'k');
        // The version is packed as major, then 12 bits of minor and 12 of patch: 0x1001000 gives
        // 1.1.0.
        log->info("brotli {}.{}.{} (4000 bytes -> {})", BrotliEncoderVersion() >> 24, (BrotliEncoderVersion() >> 12) & 0xfff,
                  BrotliEncoderVersion() & 0xfff, brotli_round_trip(text));

        // Version 0 lets the library choose the symbol size, and the last argument keeps upper and
        // lower case apart.
        QRcode* qr = QRcode_encodeString("https://kopbalpot.example/", 0, QR_ECLEVEL_M, QR_MODE_8, 1);
        require(qr != nullptr, "qrencode");
        log->info("qrencode {} (version {} code, {} modules wide)", QRcode_APIVersionString(), qr->version, qr->width);
        // The caller owns the code, and the log line above still reads it, so it is freed only
        // here.
        QRcode_free(qr);

        log->info("fmt {}, spdlog {}.{}.{}", FMT_VERSION, SPDLOG_VER_MAJOR, SPDLOG_VER_MINOR, SPDLOG_VER_PATCH);
        log->info("zlib {}, Boost {}, nlohmann-json {}", zlibVersion(), BOOST_LIB_VERSION,
                  nlohmann::json::meta()["version"]["string"].get<std::string>());

        // The 11 here means HTTP/1.1. The length checked below is also 11, but because the body
        // {"ok":true} has 11 characters, which prepare_payload counts into Content-Length.
        boost::beast::http::response<boost::beast::http::string_body> response{boost::beast::http::status::ok, 11};
        response.body() = nlohmann::json{{"ok", true}}.dump();
        response.prepare_payload();
        require(response[boost::beast::http::field::content_length] == "11", "beast");

        std::thread worker([] {});
        // Destroying a thread that is still joinable would terminate the program.
        worker.join();

        // Initialises GoogleTest as well, so one call serves both libraries.
        testing::InitGoogleMock(&argc, argv);
        return RUN_ALL_TESTS();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "deps-check: %s\n", e.what());
        return 1;
    }
}
