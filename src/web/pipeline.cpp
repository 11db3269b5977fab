#include "web/pipeline.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <ctime>

#include "storage/settings.hpp"
#include "util/system.hpp"
#include "util/text.hpp"
#include "web/compress.hpp"
#include "web/failure.hpp"
#include "web/guards.hpp"
#include "web/own_host.hpp"
#include "web/session.hpp"

namespace kp::web {

namespace {

// Pages may use style attributes (progress bars), so styles allow inline; scripts never do.
constexpr const char* CONTENT_SECURITY_POLICY =
    "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data: https: http:; "
    "connect-src 'self'; font-src 'self' data:; object-src 'none'; base-uri 'self'; form-action 'self'; "
    "frame-ancestors 'none'";

// One year; no includeSubDomains or preload: other sites under the same domain are not ours to bind.
constexpr const char* STRICT_TRANSPORT_SECURITY = "max-age=31536000";

// The methods of RFC 9110 and PATCH. A known method without a route gets 405 (or 404), any other 501.
constexpr std::array<std::string_view, 9> KNOWN_METHODS = {"GET",     "HEAD",  "POST",  "PUT",  "DELETE",
                                                            "CONNECT", "OPTIONS", "TRACE", "PATCH"};

// Below this a compressed body saves less than the work costs.
constexpr size_t COMPRESS_MIN = 1024;

// Brotli 1 makes the 2.9 MB home page of 10,000 participants as small as quality 4 does (110 KB)
// in a sixth of the time (3 ms). Up to about a hundred kilobytes quality 0 comes within 5 % of
// that size in a sixth to a third of its time (90 against 220-520 µs for a 35 or 91 KB page);
// larger pages it leaves a third larger.
constexpr size_t FASTEST_BROTLI_MAX = 128 * 1024;
int brotli_quality(size_t size) { return size <= FASTEST_BROTLI_MAX ? 0 : 1; }

std::string lower(std::string_view s) { return text::lower_ascii(s); }

// "http://host:port/path" -> "host:port"; the text itself when it has no scheme.
std::string authority_of(const std::string& url) {
    const auto scheme = url.find("://");
    if (scheme == std::string::npos) return lower(url);
    const auto start = scheme + 3;
    const auto end = url.find_first_of("/?#", start);
    return lower(url.substr(start, end == std::string::npos ? std::string::npos : end - start));
}

// IMF-fixdate of the real clock ("Sun, 06 Nov 1994 08:49:37 GMT"): the protocol's time, not the
// pool's (which tests and demos may move).
std::string http_date() {
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    const std::tm utc = sys::utc_fields(now);
    static constexpr const char* days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    char out[40];
    std::snprintf(out, sizeof out, "%s, %02d %s %04d %02d:%02d:%02d GMT", days[utc.tm_wday], utc.tm_mday,
                  months[utc.tm_mon], utc.tm_year + 1900, utc.tm_hour, utc.tm_min, utc.tm_sec);
    return out;
}

// uri-host [":" port] (RFC 3986): a name, an address or a bracketed IPv6 literal; no spaces,
// slashes or other delimiters.
bool valid_host(std::string_view host) {
    for (char c : host)
        if (!std::isalnum(static_cast<unsigned char>(c)) && std::string_view("-._~!$&'()*+,;=%:[]").find(c) == std::string_view::npos)
            return false;
    return true;
}

bool has_header(const Response& r, std::string_view name) {
    for (const auto& [k, v] : r.headers)
        if (lower(k) == name) return true;
    return false;
}

bool compressible(const std::string& content_type) {
    return text::starts_with(content_type, "text/") || text::starts_with(content_type, "application/json") ||
           text::starts_with(content_type, "image/svg");
}

// Pages and JSON are built per request, so they get a fast level; static files come precompressed.
// A page with shared fragments goes out in gzip where the client takes it, since only gzip can
// take their compressed blocks as they are; otherwise they are put in place first.
void compress(const Request& req, Response& res) {
    const bool fits = compressible(res.content_type) && !has_header(res, "content-encoding");
    if (fits && !has_header(res, "vary")) res.headers.emplace_back("Vary", "Accept-Encoding");
    if (fits && !res.fragments.empty() &&
        preferred_encoding(req.header("Accept-Encoding"), Encoding::Gzip) == Encoding::Gzip) {
        res.body = gzip_joined(res.body, res.fragments);
        res.fragments.clear();
        res.headers.emplace_back("Content-Encoding", encoding_name(Encoding::Gzip));
        return;
    }
    if (!res.fragments.empty()) {
        res.body = joined(res.body, res.fragments);
        res.fragments.clear();
    }
    if (!fits || res.body.size() < COMPRESS_MIN) return;
    const Encoding e = preferred_encoding(req.header("Accept-Encoding"));
    if (e == Encoding::Identity) return;
    res.body = e == Encoding::Brotli ? brotli(res.body, brotli_quality(res.body.size())) : gzip(res.body, 1);
    res.headers.emplace_back("Content-Encoding", encoding_name(e));
}

std::string cookie_attributes(const ServerConfig& config) {
    return std::string("; Path=/; HttpOnly; SameSite=Lax") + (config.tls() ? "; Secure" : "");
}

// The route kind's demands; an answer when the request is refused before its handler runs.
std::optional<Response> refusal(const Route& route, const Request& req, bool head) {
    const std::string what = req.method + " " + req.path;
    if (head && route.kind != Kind::Page)
        return failure_response("MethodNotAllowed: HEAD voert geen actie uit bij " + req.path, 405);
    const bool action = req.method == "POST" || route.kind != Kind::Page;
    if (!action) return std::nullopt;
    if (!from_own_host(req)) {
        const std::string host = req.header("Host");
        return failure_response("Onbekend adres: \"" + host + "\" hoort niet bij deze server (" + what + ")", 421,
                                "Deze server voert aanmeldingen en wijzigingen alleen uit via een adres dat hij als het zijne "
                                "kent: localhost, de naam of een netwerkadres van deze computer, of het ingestelde "
                                "site-adres. Draait de pool achter een reverse proxy of onder een eigen domeinnaam? Open "
                                "de pool dan via localhost of het netwerkadres van deze computer, meld je aan als beheerder "
                                "en vul bij Admin → Herinneringen de Site URL in met het openbare adres (bijvoorbeeld "
                                "https://" + host_part(host) + "/).");
    }
    if (from_other_site(req))
        return failure_response("Forbidden: verzoek van een andere site geweigerd bij " + what, 403);
    if (route.kind == Kind::JsonSave && req.method == "POST" &&
        lower(text::trim(req.content_type.substr(0, req.content_type.find(';')))) != "application/json") {
        log_request_error("UnsupportedMediaType: " + what + " vraagt application/json, kreeg '" + req.content_type + "'");
        return Response::json_text(R"({"ok": false, "error": "Ongeldige invoer."})", 415);
    }
    return std::nullopt;
}

}  // namespace

void add_security_headers(const std::string& path, Response& res, const ServerConfig& config) {
    if (!has_header(res, "date")) res.headers.emplace_back("Date", http_date());
    if (config.tls()) res.headers.emplace_back("Strict-Transport-Security", STRICT_TRANSPORT_SECURITY);
    res.headers.emplace_back("Content-Security-Policy", CONTENT_SECURITY_POLICY);
    res.headers.emplace_back("X-Frame-Options", "DENY");
    res.headers.emplace_back("X-Content-Type-Options", "nosniff");
    res.headers.emplace_back("Referrer-Policy", "same-origin");
    if (has_header(res, "cache-control")) return;
    const bool admin = path == "/admin" || text::starts_with(path, "/admin/");
    res.headers.emplace_back("Cache-Control", admin ? "no-store" : "no-cache");
}

std::optional<HeadRefusal> refuse_head(std::string_view method, unsigned version, size_t host_count,
                                       std::string_view host, std::string_view transfer_encoding) {
    const std::string m(method);
    if (std::find(KNOWN_METHODS.begin(), KNOWN_METHODS.end(), method) == KNOWN_METHODS.end())
        return HeadRefusal{501, "NotImplemented: onbekende methode " + m};
    if (host_count > 1 || (version >= 11 && host_count == 0))
        return HeadRefusal{400, "BadRequest: " + std::to_string(host_count) + " Host-kopregels bij " + m + " (verwacht precies één)"};
    if (host_count == 1 && !valid_host(host)) return HeadRefusal{400, "BadRequest: ongeldige Host \"" + std::string(host) + "\""};
    if (transfer_encoding.empty()) return std::nullopt;
    // Only chunked is understood, and only once and last; anything else leaves the body's end
    // unknown, and HTTP/1.0 has no transfer codings at all.
    std::vector<std::string> codings;
    for (const auto& c : text::split(transfer_encoding, ','))
        if (const std::string t = text::lower_ascii(text::trim(c)); !t.empty()) codings.push_back(t);
    const auto chunked = std::count(codings.begin(), codings.end(), "chunked");
    std::string what = "Transfer-Encoding \"";
    for (const auto& c : codings) what += (&c == &codings.front() ? "" : ", ") + c;
    what += "\"";
    if (version < 11 || codings.empty() || codings.back() != "chunked" || chunked > 1)
        return HeadRefusal{400, "BadRequest: " + what + " bij " + m + " laat het einde van de body open"};
    if (codings.size() > 1) return HeadRefusal{501, "NotImplemented: " + what + " bij " + m + " (alleen chunked)"};
    return std::nullopt;
}

bool from_own_host(const Request& req) {
    const auto it = std::find_if(req.headers.begin(), req.headers.end(),
                                 [](const auto& h) { return lower(h.first) == "host"; });
    if (it == req.headers.end()) return true;
    if (names_this_machine(it->second)) return true;
    const std::string site = host_part(authority_of(storage::get_setting_val("site_url")));
    return !site.empty() && site == host_part(it->second);
}

bool from_other_site(const Request& req) {
    const std::string site = lower(req.header("Sec-Fetch-Site"));
    if (!site.empty()) return site == "cross-site" || site == "same-site";
    const std::string host = lower(req.header("Host"));
    const std::string origin = req.header("Origin");
    if (!origin.empty()) return authority_of(origin) != host;
    const std::string referer = req.header("Referer");
    if (!referer.empty()) return authority_of(referer) != host;
    return false;
}

bool body_admitted(const RouteMatch& route, const std::string& cookie_header, const ServerConfig& config) {
    if (!route.route || route.route->handler.guard == Guard::None) return true;
    const std::string cookie = cookie_value(cookie_header, SESSION_COOKIE);
    return may_pass(route.route->handler.guard, cookie.empty() ? Session{} : decode_session(cookie, config.secret_key));
}

Response handle(const RouteMatch& route, Request& req, const ServerConfig& config) {
    const std::string& key = config.secret_key;
    req.deployment = &config.deployment;
    const std::string cookie = cookie_value(req.header("Cookie"), SESSION_COOKIE);
    req.session = cookie.empty() ? Session{} : open_session(cookie, key);
    const Session before = req.session;

    const bool head = req.method == "HEAD";
    if (head) req.method = "GET";
    std::optional<Response> refused = route.route ? refusal(*route.route, req, head) : std::nullopt;
    Response res = refused ? std::move(*refused) : dispatch(route, req);
    if (head) req.method = "HEAD";
    if (res.status == 405 && !has_header(res, "allow")) res.headers.emplace_back("Allow", allowed_methods(route, req.method));

    if (!(req.session == before) || (!cookie.empty() && req.session == Session{} && before == Session{}))
        res.headers.emplace_back("Set-Cookie", req.session == Session{}
                                                   ? std::string(SESSION_COOKIE) + "=" + cookie_attributes(config) + "; Max-Age=0"
                                                   : std::string(SESSION_COOKIE) + "=" + encode_session(req.session, key) +
                                                         cookie_attributes(config));
    add_security_headers(req.path, res, config);
    compress(req, res);
    return res;
}

Response handle(const Router& router, Request& req, const ServerConfig& config) {
    return handle(router.match(req.method, req.path), req, config);
}

}  // namespace kp::web
