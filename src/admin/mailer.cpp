#include "admin/mailer.hpp"

#include <curl/curl.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <fmt/format.h>
#include <memory>
#include <mutex>

#include "sync/certificates.hpp"
#include "util/files.hpp"
#include "util/password.hpp"
#include "util/system.hpp"
#include "util/text.hpp"
#include "util/timefmt.hpp"
#include "web/render.hpp"

namespace kp::admin {
namespace {

constexpr const char* SUBJECT = "⚽ Herinnering: vul je Kopbalpot in!";
constexpr long CONNECT_TIMEOUT_S = 15;
// A whole mail, TLS and login included; a server that stops answering frees the thread by then.
constexpr long MAIL_TIMEOUT_S = 30;

struct EasyDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct ListDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
struct MimeDeleter {
    void operator()(curl_mime* m) const { curl_mime_free(m); }
};

void global_init() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) throw SmtpError("libcurl kon niet starten");
    });
}

}  // namespace

// A line break or bracket would let the value add SMTP commands or header lines of its own.
bool is_plain_address(const std::string& s) {
    if (s.empty() || s.size() > 254) return false;
    const auto at = s.find('@');
    if (at == 0 || at == std::string::npos || at + 1 == s.size()) return false;
    for (const char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        if (c <= 0x20 || c == 0x7f || std::string_view("<>()[],;:\"\\").find(ch) != std::string_view::npos) return false;
    }
    return true;
}

std::string smtp_ca_file_from_environment() {
    const std::string path = sys::env("KOPBALPOT_SMTP_CA_FILE").value_or("");
    if (path.empty()) return "";
    if (!std::ifstream(files::to_path(path))) throw std::invalid_argument("KOPBALPOT_SMTP_CA_FILE: kan " + path + " niet lezen");
    return path;
}

namespace {

// A host name or address literal: nothing that could change what the URL names.
std::string url_host(const std::string& host) {
    if (host.empty()) throw SmtpError("geen SMTP-server ingesteld");
    if (host.size() > 253) throw SmtpError("ongeldige servernaam");
    const bool literal = host.find(':') != std::string::npos;
    for (const char ch : host) {
        const auto c = static_cast<unsigned char>(ch);
        const bool ok = (c >= '0' && c <= '9') || ((c | 32) >= 'a' && (c | 32) <= 'z') || c == '.' || c == '-' ||
                        (literal && c == ':');
        if (!ok) throw SmtpError("ongeldige servernaam: " + host);
    }
    return literal ? "[" + host + "]" : host;
}

long url_port(const std::string& port) {
    const auto p = text::parse_int(port);
    if (!p || *p < 1 || *p > 65535) throw SmtpError("ongeldige poort: " + port);
    return long(*p);
}

// RFC 2047 encoded words of at most 45 bytes each (75 characters encoded), cut between characters.
std::string encoded_header(std::string_view value) {
    std::string out;
    while (!value.empty()) {
        size_t n = std::min<size_t>(45, value.size());
        while (n < value.size() && (static_cast<unsigned char>(value[n]) & 0xC0) == 0x80) --n;
        out += (out.empty() ? "" : " ") + std::string("=?UTF-8?B?") + text::base64_encode(value.substr(0, n)) + "?=";
        value.remove_prefix(n);
    }
    return out;
}

// How far the local fields of a moment are ahead of its UTC fields (negative west of Greenwich).
long utc_offset_minutes(const std::tm& local, const std::tm& utc) {
    using namespace std::chrono;
    const auto minutes_of = [](const std::tm& f) {
        const sys_days date = year_month_day{year{f.tm_year + 1900}, month{unsigned(f.tm_mon + 1)}, day{unsigned(f.tm_mday)}};
        return date.time_since_epoch().count() * 1440L + f.tm_hour * 60L + f.tm_min;
    };
    return minutes_of(local) - minutes_of(utc);
}

// Date header of RFC 5322 on the machine's real clock: the mail leaves the machine, so a clock set
// for a demo must not date it.
std::string date_header() {
    const std::time_t t = std::time(nullptr);
    const std::tm tm = sys::local_fields(t);
    const long offset = utc_offset_minutes(tm, sys::utc_fields(t));
    const int weekday = (tm.tm_wday + 6) % 7;  // timefmt counts from Monday
    return fmt::format("Date: {}, {:02} {} {} {:02}:{:02}:{:02} {}{:02}{:02}", timefmt::weekday_abbr(weekday), tm.tm_mday,
                       timefmt::month_abbr(tm.tm_mon + 1), tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec,
                       offset < 0 ? '-' : '+', std::abs(offset) / 60, std::abs(offset) % 60);
}

std::string reminder_html(const std::string& name, const std::vector<std::string>& missing, const std::string& deadline,
                          std::string site_url) {
    while (!site_url.empty() && site_url.back() == '/') site_url.pop_back();
    web::View view;
    view.set("name", name).set("missing", missing_text(missing)).set("deadline", deadline).set("link", site_url + "/voorspellingen");
    return web::page("reminder_mail", view);
}

// libcurl skips the login without a word when the server offers none, and would send the mail
// unauthenticated. The body is read only after the server took the envelope, so a body that
// refuses to be read without an accepted login (reply 235) ends the session before the mail is
// complete: the server drops it.
struct Body {
    std::string_view html;
    size_t pos = 0;
    bool login_required = false, logged_in = false, refused = false;
};

size_t read_body(char* out, size_t size, size_t count, void* user) {
    auto* body = static_cast<Body*>(user);
    if (body->login_required && !body->logged_in) {
        body->refused = true;
        return CURL_READFUNC_ABORT;
    }
    const size_t n = std::min(size * count, body->html.size() - body->pos);
    body->html.copy(out, n, body->pos);
    body->pos += n;
    return n;
}

int seek_body(void* user, curl_off_t offset, int origin) {
    auto* body = static_cast<Body*>(user);
    if (origin != SEEK_SET || offset < 0 || size_t(offset) > body->html.size()) return CURL_SEEKFUNC_FAIL;
    body->pos = size_t(offset);
    return CURL_SEEKFUNC_OK;
}

// Only reply codes are looked at: the lines sent carry the credentials and are neither kept nor logged.
int watch_replies(CURL*, curl_infotype type, char* data, size_t size, void* user) {
    if (type == CURLINFO_HEADER_IN && size >= 4 && std::string_view(data, 4) == "235 ") static_cast<Body*>(user)->logged_in = true;
    return 0;
}

}  // namespace

SmtpSecurity security_mode(const std::string& port, const std::string& tls) {
    if (port == "465" || tls == "ssl") return SmtpSecurity::ImplicitTls;
    const std::string t = text::lower_ascii(tls);
    if (t == "1" || t == "true" || t == "yes" || t == "starttls") return SmtpSecurity::StartTls;
    return SmtpSecurity::None;
}

std::string missing_text(const std::vector<std::string>& missing) {
    std::string out;
    for (const auto& code : missing) {
        const char* label = code == "wedstrijden" ? "wedstrijdscores groepsfase"
                            : code == "groepen"   ? "groepsrangschikkingen"
                            : code == "ko"        ? "knock-out schema"
                                                  : nullptr;
        if (label) out += (out.empty() ? "" : ", ") + std::string(label);
    }
    return out.empty() ? "enkele onderdelen" : out;
}

void _send_reminder_email(const SmtpSettings& smtp, const std::string& to, const std::string& name,
                          const std::vector<std::string>& missing, const std::string& deadline,
                          const std::string& site_url) {
    const SmtpSecurity mode = security_mode(smtp.port, smtp.tls);
    const std::string url = std::string(mode == SmtpSecurity::ImplicitTls ? "smtps://" : "smtp://") + url_host(smtp.host) +
                            ":" + std::to_string(url_port(smtp.port));
    if (!is_plain_address(smtp.from)) throw SmtpError(smtp.from.empty() ? "geen afzenderadres ingesteld" : "ongeldig afzenderadres: " + smtp.from);
    if (!is_plain_address(to)) throw SmtpError("ongeldig adres: " + to);
    const std::string html = reminder_html(name, missing, deadline, site_url);

    global_init();
    std::unique_ptr<CURL, EasyDeleter> curl(curl_easy_init());
    if (!curl) throw SmtpError("libcurl kon geen verbinding maken");
    CURL* c = curl.get();

    std::unique_ptr<curl_slist, ListDeleter> headers;
    const std::string lines[] = {
        date_header(),
        "From: " + smtp.from,
        "To: " + to,
        "Subject: " + encoded_header(SUBJECT),
        "Message-ID: <" + password::random(24, "abcdefghijklmnopqrstuvwxyz0123456789") + "@kopbalpot>",
        "Content-Type: multipart/alternative",
    };
    for (const auto& line : lines) {
        curl_slist* next = curl_slist_append(headers.get(), line.c_str());
        if (!next) throw SmtpError("geen geheugen voor de mail");
        headers.release();
        headers.reset(next);
    }
    std::unique_ptr<curl_slist, ListDeleter> recipients(curl_slist_append(nullptr, ("<" + to + ">").c_str()));
    std::unique_ptr<curl_mime, MimeDeleter> mime(curl_mime_init(c));
    curl_mimepart* part = mime ? curl_mime_addpart(mime.get()) : nullptr;
    if (!recipients || !part) throw SmtpError("geen geheugen voor de mail");
    Body body{html};
    body.login_required = !smtp.user.empty();
    curl_mime_data_cb(part, curl_off_t(html.size()), read_body, seek_body, nullptr, &body);
    curl_mime_type(part, "text/html; charset=UTF-8");
    curl_mime_encoder(part, "quoted-printable");

    char error[CURL_ERROR_SIZE] = "";
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, CONNECT_TIMEOUT_S);
    curl_easy_setopt(c, CURLOPT_TIMEOUT, MAIL_TIMEOUT_S);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!smtp.ca_file.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, smtp.ca_file.c_str());
    else sync::trust_system_certificates(c);
    // STARTTLS or nothing: a server that does not offer it fails the mail instead of getting it in plain text.
    curl_easy_setopt(c, CURLOPT_USE_SSL, mode == SmtpSecurity::StartTls ? long(CURLUSESSL_ALL) : long(CURLUSESSL_NONE));
    if (!smtp.user.empty()) {
        curl_easy_setopt(c, CURLOPT_USERNAME, smtp.user.c_str());
        curl_easy_setopt(c, CURLOPT_PASSWORD, smtp.pass.c_str());
        // The debug callback stands in for curl's verbose printer, so nothing reaches stderr or a log.
        curl_easy_setopt(c, CURLOPT_DEBUGFUNCTION, watch_replies);
        curl_easy_setopt(c, CURLOPT_DEBUGDATA, &body);
        curl_easy_setopt(c, CURLOPT_VERBOSE, 1L);
    }
    curl_easy_setopt(c, CURLOPT_MAIL_FROM, ("<" + smtp.from + ">").c_str());
    curl_easy_setopt(c, CURLOPT_MAIL_RCPT, recipients.get());
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(c, CURLOPT_MIMEPOST, mime.get());

    const CURLcode rc = curl_easy_perform(c);
    if (body.refused) throw SmtpError("de server biedt geen aanmelding (AUTH) aan");
    if (rc != CURLE_OK) throw SmtpError(error[0] ? error : curl_easy_strerror(rc));
}

}  // namespace kp::admin
