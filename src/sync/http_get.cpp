/*
 * Performs one bounded GET and, on request, parses the answer as a JSON object. http_get builds
 * the header list, notes the origin of the first address and then asks get_once for one response
 * at a time, deciding itself whether a redirect may be followed. Every hop spends from one shared
 * deadline and resends the same headers, which is why the origin check comes before the next
 * request. Failures of the transfer, the status, the size or the parsing all surface as FeedError.
 */
#include "sync/http_get.hpp"

#include <curl/curl.h>
#include <fmt/format.h>

#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>

#include "sync/certificates.hpp"

namespace kp::sync {
namespace {

constexpr int MAX_REDIRECTS = 5;

// call_once lets concurrent first requests wait for a single initialisation. If the lambda throws,
// the flag stays unset, so the next request tries again.
void global_init() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) throw FeedError("libcurl kon niet starten");
    });
}

struct EasyDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct ListDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
struct UrlDeleter {
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

// Filled by on_data during a transfer; too_large tells a refused body apart from other write
// errors.
struct Body {
    std::string text;
    bool too_large = false;
};

size_t on_data(char* data, size_t size, size_t count, void* user) {
    auto* body = static_cast<Body*>(user);
    const size_t n = size * count;
    // Checked before appending, so text never grows past MAX_BODY; exactly MAX_BODY bytes still
    // pass.
    if (body->text.size() + n > MAX_BODY) {
        body->too_large = true;
        return 0;  // makes curl end the transfer with CURLE_WRITE_ERROR
    }
    body->text.append(data, n);
    return n;
}

struct Origin {
    std::string scheme, host, port;
    bool operator==(const Origin&) const = default;
};

std::optional<Origin> origin_of(const std::string& url) {
    std::unique_ptr<CURLU, UrlDeleter> u(curl_url());
    if (!u || curl_url_set(u.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return std::nullopt;
    Origin o;
    for (auto [part, out] : {std::pair{CURLUPART_SCHEME, &o.scheme}, {CURLUPART_HOST, &o.host}, {CURLUPART_PORT, &o.port}}) {
        char* value = nullptr;
        if (curl_url_get(u.get(), part, &value, CURLU_DEFAULT_PORT) != CURLUE_OK) return std::nullopt;
        *out = value;
        curl_free(value);
    }
    return o;
}

// One request without following redirects; sets `location` for a 3xx answer.
std::string get_once(const std::string& url, curl_slist* headers, std::chrono::milliseconds timeout, std::string& location) {
    std::unique_ptr<CURL, EasyDeleter> curl(curl_easy_init());
    if (!curl) throw FeedError("libcurl kon geen verzoek maken");
    Body body;
    char error[CURL_ERROR_SIZE] = "";
    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    trust_system_certificates(c);
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(c, CURLOPT_USERAGENT, "Kopbalpot");
    curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
    // Keeps libcurl from using signals for time-outs, which is unsafe in a program with several
    // threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    // Refuses a body whose announced length is too large; on_data covers answers that announce
    // none or grow when decompressed.
    curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(MAX_BODY));
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_data);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);

    const CURLcode rc = curl_easy_perform(c);
    // Tested before the general error, because the stop by on_data would otherwise be reported as
    // a bare write error.
    if (body.too_large || rc == CURLE_FILESIZE_EXCEEDED) throw FeedError("antwoord groter dan 4 MiB");
    if (rc != CURLE_OK) throw FeedError(error[0] ? error : curl_easy_strerror(rc));

    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    if (status >= 400) throw FeedError("HTTP-status " + std::to_string(status));
    if (status >= 300) {
        char* target = nullptr;
        // libcurl gives the target as an absolute address, with a relative Location already
        // resolved. The string belongs to the handle, so it is copied before the handle is freed.
        curl_easy_getinfo(c, CURLINFO_REDIRECT_URL, &target);
        if (!target) throw FeedError("HTTP-status " + std::to_string(status) + " zonder doorverwijzing");
        location = target;
    }
    return std::move(body.text);
}

}  // namespace

std::string http_get(const std::string& url, const std::vector<std::string>& headers,
                     std::chrono::milliseconds timeout) {
    global_init();
    std::unique_ptr<curl_slist, ListDeleter> list;
    for (const auto& h : headers) {
        curl_slist* next = curl_slist_append(list.get(), h.c_str());
        if (!next) throw FeedError("libcurl kon geen verzoek maken");
        // Append returns the head of the list, usually the pointer already held. Letting go first
        // keeps reset from freeing the list it is about to own; on a failed append the old list is
        // still owned and freed.
        list.release();
        list.reset(next);
    }
    const std::optional<Origin> origin = origin_of(url);
    if (!origin) throw FeedError("ongeldig adres van de dienst");

    // One time-out for the whole request, redirects included.
    using namespace std::chrono;
    const auto deadline = steady_clock::now() + timeout;
    std::string current = url;
    // Hop 0 is the original request, so at most six requests are made; a redirect in the sixth
    // answer ends in the throw below.
    for (int hop = 0; hop <= MAX_REDIRECTS; ++hop) {
        const auto left = duration_cast<milliseconds>(deadline - steady_clock::now());
        // Less than a millisecond left rounds down to 0, which libcurl would take as no time limit
        // at all, so it must stop here.
        if (left <= milliseconds(0)) throw FeedError(fmt::format("time-out na {:g} s", timeout.count() / 1000.0));
        std::string location;
        std::string body = get_once(current, list.get(), left, location);
        if (location.empty()) return body;
        // Following elsewhere would hand the account key to whoever the answer names.
        if (origin_of(location) != origin) throw FeedError("doorverwijzing naar een andere host geweigerd");
        current = location;
    }
    throw FeedError("te veel doorverwijzingen");
}

nlohmann::json get_json(const std::string& url, const std::vector<std::string>& headers,
                        std::chrono::milliseconds timeout) {
    const std::string body = http_get(url, headers, timeout);
    // With exceptions off, malformed text yields a discarded value, which becomes a FeedError
    // instead of a parser exception.
    auto json = nlohmann::json::parse(body, nullptr, /*allow_exceptions=*/false);
    if (json.is_discarded()) throw FeedError("antwoord is geen JSON");
    if (!json.is_object()) throw FeedError("antwoord is geen JSON-object");
    return json;
}

}  // namespace kp::sync
