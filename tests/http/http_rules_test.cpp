// HTTP as the standard has it, over real sockets to the server with the real routes: Date, Allow,
// unknown methods, Host, Transfer-Encoding, content codings and their tags; the Host check of
// actions; log lines that nothing from outside can split; private files; HTTPS headers and suites.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "host/routes.hpp"
#include "storage/settings.hpp"
#include "support/certificate.hpp"
#include "support/app.hpp"
#include "support/process.hpp"
#include "support/raw_http.hpp"
#include "util/log.hpp"
#include "web/render.hpp"
#include "web/server.hpp"

namespace {

using kp::testing::header_of;

using namespace kp;
using namespace std::chrono_literals;
using kp::testing::contains;
using kp::testing::round_trip;
using kp::testing::run_command;
using kp::testing::TempDb;
using kp::testing::TempDir;

// Goes into the server's configuration and, unescaped, into the form body of the sign-in test.
// Keep it to letters and hyphens: a character such as & or % would have to be form-encoded there.
constexpr const char* ADMIN_PASS = "regels-admin";

// The real routes on a loopback port of this process, plain or HTTPS.
class LiveServer {
public:
    // Port 0 lets the system pick a free port, and bind reports which one. Binding happens here
    // and not on the thread, so port is known to the test as soon as the constructor returns.
    explicit LiveServer(const std::string& cert = "", const std::string& key = "")
        : router_(host::routes()), server_(router_, config(cert, key)) {
        port = server_.bind("127.0.0.1", 0);
        // When bind fails there is no thread and port is not above 0. The tests therefore start
        // with ASSERT_GT on port, so that they stop there instead of sending requests to nothing.
        if (port > 0) serving_ = std::thread([this] { server_.listen(); });
    }
    // The order matters: listen keeps the thread busy until stop, so a join first would wait for
    // ever. After a failed bind there is no thread to join, hence the joinable check. A thread
    // still joinable when its member is destroyed would end the process.
    ~LiveServer() {
        server_.stop();
        if (serving_.joinable()) serving_.join();
    }
    // Reads the whole file from the temporary database's directory. A file that can't be opened
    // gives an empty string, so a missing log shows up as a failed contains in the test.
    std::string log_file(const char* name) const {
        std::ifstream in(db.dir().path() / name);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    std::string host() const { return "127.0.0.1:" + std::to_string(port); }

    TempDb db;  // before the server: its paths are the server's
    int port = -1;

private:
    static web::ServerConfig config(const std::string& cert, const std::string& key) {
        // The comma expression makes the load an initialiser of a static, so the templates are
        // read once per process however many servers the tests start. The path comes from the
        // source directory, which makes the test independent of the directory it runs in.
        static const bool loaded = (web::load_templates(std::string(KOPBALPOT_SOURCE_DIR) + "/templates"), true);
        (void)loaded;
        web::ServerConfig c;
        c.secret_key = "regels-sleutel";
        c.deployment.admin_pass = ADMIN_PASS;
        // Both are empty by default, which gives plain HTTP; the HTTPS test passes the paths of a
        // certificate and its key.
        c.tls_cert = cert;
        c.tls_key = key;
        return c;
    }

    // Members are initialised in the order of declaration, whatever the constructor's list says,
    // so router_ has to stay above server_, which is built from it.
    web::Router router_;
    web::Server server_;
    std::thread serving_;
};

using kp::testing::status_line;

// Used with regex_match, so the whole header value has to fit: "Mon, 01 Jun 2026 12:00:00 GMT"
// passes, while a one-digit day, another zone or an absent header (an empty string) fails. It
// checks the form and not whether the weekday belongs to the date.
const std::regex IMF_FIXDATE(R"((Mon|Tue|Wed|Thu|Fri|Sat|Sun), \d\d (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) \d{4} \d\d:\d\d:\d\d GMT)");

TEST(HttpRules, EveryAnswerIsDatedAndTheHeadIsCheckedAsHttpDemands) {
    LiveServer server;
    ASSERT_GT(server.port, 0);
    const std::string host = "Host: " + server.host() + "\r\n";
    const std::string form = "Content-Type: application/x-www-form-urlencoded\r\n";
    // head is the request line plus header lines, each with its own line end but without the
    // closing blank line; the loop adds that after Connection: close. status includes the protocol
    // version, so a row also fixes that a 1.0 request gets a 1.0 answer.
    const struct {
        const char* name;
        std::string head;
        const char* status;
        const char* allow;  // null: no Allow header
        // Sent after the blank line exactly as written. In the chunked rows "0\r\n\r\n" is the
        // last chunk without trailers, so a complete but empty form; its plain 302 shows that the
        // body was decoded and reached the route.
        std::string body = "";
    } cases[] = {
        {"a plain GET", "GET /ping HTTP/1.1\r\n" + host, "HTTP/1.1 200 OK", nullptr},
        {"HTTP/1.0 needs no Host", "GET /ping HTTP/1.0\r\n", "HTTP/1.0 200 OK", nullptr},
        {"HTTP/1.1 without Host", "GET /ping HTTP/1.1\r\n", "HTTP/1.1 400 Bad Request", nullptr},
        {"two Host lines", "GET /ping HTTP/1.1\r\n" + host + host, "HTTP/1.1 400 Bad Request", nullptr},
        {"two Host lines in HTTP/1.0", "GET /ping HTTP/1.0\r\n" + host + host, "HTTP/1.0 400 Bad Request", nullptr},
        {"a Host that is no host", "GET /ping HTTP/1.1\r\nHost: a/b\r\n", "HTTP/1.1 400 Bad Request", nullptr},
        {"an unknown method", "BREW /ping HTTP/1.1\r\n" + host, "HTTP/1.1 501 Not Implemented", nullptr},
        {"another unknown method", "FOO / HTTP/1.1\r\n" + host, "HTTP/1.1 501 Not Implemented", nullptr},
        {"methods are case-sensitive", "get /ping HTTP/1.1\r\n" + host, "HTTP/1.1 501 Not Implemented", nullptr},
        {"a known method without a route", "PUT /ping HTTP/1.1\r\n" + host, "HTTP/1.1 405 Method Not Allowed", "GET, HEAD"},
        {"POST to a page", "POST /ping HTTP/1.1\r\n" + host + "Content-Length: 0\r\n", "HTTP/1.1 405 Method Not Allowed",
         "GET, HEAD"},
        {"HEAD of an action", "HEAD /chat/messages HTTP/1.1\r\n" + host, "HTTP/1.1 405 Method Not Allowed", "GET"},
        {"GET of a sign-out", "GET /uitloggen HTTP/1.1\r\n" + host, "HTTP/1.1 405 Method Not Allowed", "POST"},
        {"DELETE of a form page", "DELETE /inloggen HTTP/1.1\r\n" + host, "HTTP/1.1 405 Method Not Allowed", "GET, HEAD, POST"},
        {"OPTIONS of an action", "OPTIONS /chat/ping HTTP/1.1\r\n" + host, "HTTP/1.1 405 Method Not Allowed", "POST"},
        {"no route at all", "DELETE /bestaat-niet HTTP/1.1\r\n" + host, "HTTP/1.1 404 Not Found", nullptr},
        {"chunked is understood", "POST /inloggen HTTP/1.1\r\n" + host + form + "Transfer-Encoding: chunked\r\n",
         "HTTP/1.1 302 Found", nullptr, "0\r\n\r\n"},
        {"a coding without chunked", "POST /inloggen HTTP/1.1\r\n" + host + form + "Transfer-Encoding: gzip\r\n",
         "HTTP/1.1 400 Bad Request", nullptr, "x"},
        {"a coding before chunked", "POST /inloggen HTTP/1.1\r\n" + host + form + "Transfer-Encoding: gzip, chunked\r\n",
         "HTTP/1.1 501 Not Implemented", nullptr, "0\r\n\r\n"},
        {"codings on two lines", "POST /inloggen HTTP/1.1\r\n" + host + form + "Transfer-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n",
         "HTTP/1.1 501 Not Implemented", nullptr, "0\r\n\r\n"},
        {"chunked twice", "POST /inloggen HTTP/1.1\r\n" + host + form + "Transfer-Encoding: chunked, chunked\r\n",
         "HTTP/1.1 400 Bad Request", nullptr, "0\r\n\r\n"},
        {"chunked in HTTP/1.0", "POST /inloggen HTTP/1.0\r\n" + host + form + "Transfer-Encoding: chunked\r\n",
         "HTTP/1.0 400 Bad Request", nullptr, "0\r\n\r\n"},
    };
    for (const auto& c : cases) {
        const std::string r = round_trip(server.port, c.head + "Connection: close\r\n\r\n" + c.body);
        EXPECT_EQ(status_line(r), c.status) << c.name;
        EXPECT_TRUE(std::regex_match(header_of(r, "Date"), IMF_FIXDATE)) << c.name << ": " << r.substr(0, 300);
        // An absent header reads as an empty string, so a null in the table demands that Allow is
        // missing, as on the 404 and 501 rows, and doesn't merely skip the check.
        EXPECT_EQ(header_of(r, "Allow"), c.allow ? c.allow : "") << c.name;
        EXPECT_EQ(header_of(r, "Strict-Transport-Security"), "") << c.name << ": only HTTPS answers carry it";
    }

    // A handler that serves part of a path's methods itself: Allow names the route table's others.
    kp::testing::App app;
    app.sign_in_as(kp::testing::add_participant("Piet", "piet@example.nl"), "Piet");
    // The GET itself is what the handler refuses, so the expected Allow holds POST alone, without
    // GET or HEAD.
    const auto own = app.get("/reacties/A/0/emoji");
    EXPECT_EQ(own.status, 405);
    EXPECT_EQ(kp::testing::App::header(own, "Allow"), "POST");
}

TEST(HttpRules, AStaticFileIsSentInTheCodingTheClientPrefersEachWithATagOfItsOwn) {
    LiveServer server;
    ASSERT_GT(server.port, 0);
    // The first request compresses the file at the highest levels, which under the sanitizers on a
    // busy machine took longer than the usual three seconds.
    const auto get = [&](const std::string& extra) {
        // extra sits just before the closing blank line, so whatever is passed must end in its own
        // line end; an empty string adds nothing.
        return round_trip(server.port, "GET /static/vendor/bootstrap.min.css HTTP/1.1\r\nHost: " + server.host() +
                                           "\r\nConnection: close\r\n" + extra + "\r\n", "127.0.0.1", 30s);
    };
    // The rows fix the choice: the highest weight wins and br wins a tie. A star stands for
    // codings not named, so "br;q=0, *" gives gzip. Identity counts when named: "gzip;q=0.5,
    // identity" weighs 0.5 against 1 and is sent plain. A malformed weight drops that coding, as
    // in "br;q=zero, gzip". When nothing is acceptable, as with "identity;q=0", the file still
    // goes out plain with a 200.
    const struct {
        const char* accept_encoding;  // null: no header
        const char* coding;           // "" for identity
    } cases[] = {
        {nullptr, ""},
        {"", ""},
        {"gzip, deflate, br", "br"},
        {"*;q=1, gzip;q=0, br;q=0", ""},
        {"gzip;Q=0", ""},
        {"br;q=0.2, gzip;q=1", "gzip"},
        {"gzip;q=0.5, br;q=0.5", "br"},
        {"GZIP", "gzip"},
        {"x-gzip", "gzip"},
        {"*", "br"},
        {"*;q=0", ""},
        {"br;q=0, *", "gzip"},
        {"identity;q=0", ""},
        {"identity;q=0, *;q=0", ""},
        {"gzip;q=0.5, identity", ""},
        {"gzip;q=0.5, identity;q=0.4", "gzip"},
        {"br;q=zero, gzip", "gzip"},
        {"br;q=0.001", "br"},
        {"br ; q=1.000 , gzip;q=0.999", "br"},
    };
    std::map<std::string, std::string> tags;  // coding -> ETag
    for (const auto& c : cases) {
        // Null and "" are different requests: the first has no Accept-Encoding line, the second
        // has one with an empty value. Both must give the plain file.
        const std::string r = get(c.accept_encoding ? "Accept-Encoding: " + std::string(c.accept_encoding) + "\r\n" : "");
        const std::string name = c.accept_encoding ? c.accept_encoding : "(none)";
        EXPECT_EQ(status_line(r), "HTTP/1.1 200 OK") << name;
        EXPECT_EQ(header_of(r, "Content-Encoding"), c.coding) << name;
        EXPECT_EQ(header_of(r, "Vary"), "Accept-Encoding") << name;
        const std::string tag = header_of(r, "ETag");
        // emplace stores the tag if the coding is new and otherwise leaves the old one, returning
        // the stored entry in both cases. The first answer in a coding thus sets the tag, and
        // later ones must equal it: the tag from "br;q=0.2, gzip;q=1" is compared again at "GZIP"
        // and "x-gzip".
        EXPECT_TRUE(tags.emplace(c.coding, tag).first->second == tag) << name << ": one tag per coding";
    }
    // Plain, br and gzip. It is an assert because the requests below are built from these three
    // tags.
    ASSERT_EQ(tags.size(), 3u);
    EXPECT_TRUE(tags[""] != tags["gzip"] && tags[""] != tags["br"] && tags["gzip"] != tags["br"]);

    // A tag confirms only the coding it names; If-None-Match compares weakly.
    const struct {
        // The tags are used as received, quotes included, so putting W/ in front makes a valid
        // weak tag and a comma makes a list. The table copies them, so it must come after the loop
        // that fills the map.
        std::string if_none_match, accept_encoding;
        const char* coding;  // the coding this request is sent; null: not a 304
    } revalidations[] = {
        {tags["br"], "gzip, deflate, br", "br"},
        {"W/" + tags["br"], "br", "br"},
        {"\"ander\", " + tags["gzip"], "gzip", "gzip"},
        {tags[""], "identity", ""},
        {tags["br"], "gzip", nullptr},
        {tags["br"], "", nullptr},
        {tags[""], "gzip, deflate, br", nullptr},
    };
    // The last three rows hold a real tag of the same file, but of a coding that this request
    // would not get. The br tag with "Accept-Encoding: gzip" must bring the full gzip answer,
    // since a 304 would confirm a body the client doesn't have.
    for (const auto& c : revalidations) {
        const std::string r = get("If-None-Match: " + c.if_none_match + "\r\nAccept-Encoding: " + c.accept_encoding + "\r\n");
        const std::string name = c.if_none_match + " / " + c.accept_encoding;
        EXPECT_EQ(status_line(r), c.coding ? "HTTP/1.1 304 Not Modified" : "HTTP/1.1 200 OK") << name;
        EXPECT_EQ(header_of(r, "Vary"), "Accept-Encoding") << name;
        // The 304 repeats the tag as first sent, also when the client sent it weak or within a
        // list.
        if (c.coding) {
            EXPECT_EQ(header_of(r, "ETag"), tags[c.coding]) << name;
        }
    }
}

std::string machine_name() {
    // The array starts zeroed and gethostname may fill all but its last byte, so the text is
    // terminated even when a long name is cut off.
    char name[256] = {};
    gethostname(name, sizeof name - 1);
    return name;
}

// An IPv4 address of a network interface other than loopback; empty when the machine has none.
std::string interface_address() {
    // getifaddrs allocates the list, which has to be released with freeifaddrs. The loop therefore
    // ends through its condition and copies the address into found, so that nothing points into
    // the list afterwards.
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return "";
    std::string found;
    for (const ifaddrs* i = list; i && found.empty(); i = i->ifa_next) {
        // An interface can have no address at all, so the null check comes first. The family check
        // must precede the cast below, which holds for IPv4 alone.
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET) continue;
        char text[INET_ADDRSTRLEN];
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr, text, sizeof text);
        if (std::string(text).rfind("127.", 0) != 0) found = text;
    }
    freeifaddrs(list);
    return found;
}

// A page that DNS rebinding brings under the attacker's name reaches this server with that name as
// Host: it may read pages, but sign in or change nothing.
TEST(HttpRules, ActionsAndSignInsUnderAForeignHostAre421AndUnderOurOwnNamesTheyWork) {
    LiveServer server;
    ASSERT_GT(server.port, 0);
    const std::string port = ":" + std::to_string(server.port);
    const std::string sign_in_body = std::string("pass=") + ADMIN_PASS;
    // Signs in with the right password each time, so the Host is the one thing that differs
    // between a 302 and a 421.
    const auto sign_in = [&](const std::string& host) {
        return round_trip(server.port, "POST /admin/login HTTP/1.1\r\nHost: " + host +
                                           "\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                                           std::to_string(sign_in_body.size()) + "\r\nConnection: close\r\n\r\n" + sign_in_body);
    };
    // line is method and path without the version. The explicit zero length makes the POSTs
    // complete requests with an empty body.
    const auto request = [&](const std::string& line, const std::string& host) {
        return round_trip(server.port, line + " HTTP/1.1\r\nHost: " + host + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    };

    std::vector<std::string> own = {"127.0.0.1" + port, "localhost" + port, "LOCALHOST.", "[::1]" + port, "127.0.0.2",
                                    machine_name() + port};
    // On a machine with loopback alone this case drops out instead of failing the test.
    if (const std::string address = interface_address(); !address.empty()) own.push_back(address + port);
    for (const auto& host : own) {
        const std::string r = sign_in(host);
        EXPECT_EQ(status_line(r), "HTTP/1.1 302 Found") << host;
        EXPECT_EQ(header_of(r, "Location"), "/admin") << host;
    }

    // Two of these begin with a name of our own, so a comparison by prefix would wrongly accept
    // "127.0.0.1.rebind.example" and "localhost.rebind.example". [::2] is one digit away from the
    // IPv6 loopback address.
    for (const std::string& host : std::vector<std::string>{"rebind.example" + port, "rebind.example", "127.0.0.1.rebind.example" + port,
                                   "localhost.rebind.example", "[::2]" + port}) {
        const std::string r = sign_in(host);
        EXPECT_EQ(status_line(r), "HTTP/1.1 421 Misdirected Request") << host;
        // The password was right, so the missing cookie shows that the refusal comes without any
        // session being handed out.
        EXPECT_EQ(header_of(r, "Set-Cookie"), "") << host;
        EXPECT_TRUE(contains(r, "Onbekend adres") && contains(r, "Site URL")) << host;
        // Sent without a session cookie: the answer must be the 421 about the Host and not one
        // about being signed out.
        EXPECT_EQ(status_line(request("POST /uitloggen", host)), "HTTP/1.1 421 Misdirected Request") << host;
        EXPECT_EQ(status_line(request("POST /chat/ping", host)), "HTTP/1.1 421 Misdirected Request") << host;
        EXPECT_EQ(status_line(request("GET /", host)), "HTTP/1.1 200 OK") << host << ": pages stay served";
        EXPECT_EQ(status_line(request("GET /inloggen", host)), "HTTP/1.1 200 OK") << host;
    }
    EXPECT_TRUE(contains(server.log_file("request_errors.log"), "Onbekend adres: \"rebind.example" + port + "\""));

    // Behind a proxy the public name arrives as Host; the site address makes it ours.
    storage::save_setting_val("site_url", "https://Pool.Example.org/");
    // The setting is saved while the server runs and counts from the next request. Scheme,
    // capitals and the final slash of the saved address don't matter, nor does a port in the Host.
    // The last line checks that it adds one name and doesn't switch the check off.
    EXPECT_EQ(status_line(sign_in("pool.example.org")), "HTTP/1.1 302 Found");
    EXPECT_EQ(status_line(sign_in("pool.example.org:443")), "HTTP/1.1 302 Found");
    EXPECT_EQ(status_line(sign_in("rebind.example")), "HTTP/1.1 421 Misdirected Request");
}

// Keeps the nine permission bits and drops the file type. A file that can't be read by stat gives
// -1, which equals no mode, so a missing file fails the comparison.
int mode_of(const std::filesystem::path& p) {
    struct stat st{};
    return stat(p.c_str(), &st) == 0 ? int(st.st_mode & 0777) : -1;
}

TEST(HttpRules, NothingFromOutsideStartsALineOfALogAndTheLogsArePrivate) {
    LiveServer server;
    ASSERT_GT(server.port, 0);
    // Has the shape of a log entry's start. If one of the line breaks sent before it reached the
    // file unescaped, this text would stand at the beginning of a line and look like a separate
    // entry.
    const std::string forged = "2026-06-01T12:00:00.000000 ERROR: vals";
    const std::string host = "Host: localhost\r\nConnection: close\r\n\r\n";
    // Answered by the router, by the connection (a query that is no form) and by the Host check.
    EXPECT_EQ(status_line(round_trip(server.port, "GET /a%0A2026-06-01T12:00:00.000000%20ERROR:%20vals%1b[2J HTTP/1.1\r\n" + host)),
              "HTTP/1.1 404 Not Found");
    EXPECT_EQ(status_line(round_trip(server.port, "GET /b%0D%0A2026-06-01T12:00:00.000000%20ERROR:%20vals?%ZZ HTTP/1.1\r\n" + host)),
              "HTTP/1.1 400 Bad Request");
    EXPECT_EQ(status_line(round_trip(server.port, "GET /c%E2%80%A8%C2%85 HTTP/1.1\r\n" + host)), "HTTP/1.1 404 Not Found");

    const std::string log = server.log_file("request_errors.log");
    // In the expected text "\\n" is a backslash and an n, while the final "\n" is the real end of
    // the line. A match therefore proves both that the break was escaped and that the entry ends
    // after the request.
    EXPECT_TRUE(contains(log, "NotFound: geen pagina voor GET /a\\n" + forged + "\\x1b[2J\n")) << log;
    EXPECT_TRUE(contains(log, "bij GET /b\\r\\n" + forged + "\n")) << log;
    EXPECT_TRUE(contains(log, "GET /c\\u2028\\u0085\n")) << log;
    std::istringstream lines(log);
    // rfind with position 0 returns 0 just when the line starts with the forged text; finding it
    // further on in a line is fine and expected.
    for (std::string line; std::getline(lines, line);) EXPECT_NE(line.rfind(forged, 0), 0u) << line;
    // The same entries as a page: the escaped form must survive display, and the text must not
    // follow a real line break there either.
    const std::string shown = round_trip(server.port, "GET /log HTTP/1.1\r\n" + host);
    EXPECT_TRUE(contains(shown, "/a\\n" + forged));
    EXPECT_FALSE(contains(shown, "\n" + forged));
    EXPECT_EQ(mode_of(server.db.dir().path() / "request_errors.log"), 0600);

    // A log of an older version, readable by all, is made private by the next entry.
    std::filesystem::permissions(server.db.dir().path() / "request_errors.log", std::filesystem::perms(0644));
    // The answer doesn't matter here; the request has no page, so it makes the server write a new
    // entry.
    round_trip(server.port, "GET /weer-niet HTTP/1.1\r\n" + host);
    EXPECT_EQ(mode_of(server.db.dir().path() / "request_errors.log"), 0600);

    // The process log: one line per record, mode 0600.
    const auto error_log = server.db.dir().path() / "error.log";
    // This log belongs to the process and not to the LiveServer, so the test turns it away from
    // the file again before the temporary directory disappears.
    log::open(error_log.string());
    // Both arguments carry a line break and the forged text, since both end up in the record. The
    // control characters after them check the other escapes.
    log::error("sync\n" + forged, "kapot\r\n" + forged + "\x1b[31m\t");
    log::open("");
    EXPECT_EQ(mode_of(error_log), 0600);
    const std::string record = server.log_file("error.log");
    EXPECT_TRUE(contains(record, " ERROR sync\\n" + forged + ": kapot\\r\\n" + forged + "\\x1b[31m\\t\n")) << record;
    // The input held two line feeds; the one left is the end of the record.
    EXPECT_EQ(std::count(record.begin(), record.end(), '\n'), 1);
}

TEST(HttpRules, ThePortForTheNextStartIsWrittenPrivate) {
    // Declared before the app, and kept by name because the port file is looked for in its
    // directory.
    TempDb db;
    kp::testing::App app;
    app.sign_in_as(kp::testing::add_participant("Beheer", "beheer@example.nl"), "Beheer", true);
    const auto res = app.post("/admin/poort", {{"poort", "8123"}});
    EXPECT_EQ(res.status, 302);
    const auto file = db.dir().path() / "port.cfg";
    std::ifstream in(file);
    // Compares the whole content, final newline included; a file that was not written reads as
    // empty and fails.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "8123\n");
    EXPECT_EQ(mode_of(file), 0600);
}

// The suites a TLS 1.2 handshake agrees on, asked with one suite at a time; the client's own
// security level is lowered so that it offers every one of them.
std::string negotiated(int port, const std::string& suite) {
    // echo gives s_client an input that ends, so it quits after the handshake instead of waiting,
    // and timeout bounds a server that doesn't answer. Alerts are printed on stderr, so that is
    // merged into the text the caller searches.
    return run_command("echo | timeout 10 openssl s_client -connect 127.0.0.1:" + std::to_string(port) +
                       " -tls1_2 -cipher '" + suite + "@SECLEVEL=0' 2>&1");
}

TEST(HttpRules, HttpsMarksEveryAnswerStrictAndOffersOnlyForwardSecretAeadSuites) {
    // Declared before the server, so the certificate and key files are still there until it has
    // stopped.
    TempDir keys;
    const auto [cert, key] = kp::testing::self_signed_certificate(keys.str(), "localhost");
    LiveServer server(cert, key);
    ASSERT_GT(server.port, 0);
    const std::string base = "https://127.0.0.1:" + std::to_string(server.port);

    // A page, a 404 of the router and a refusal of the connection before any route.
    for (const std::string args : {"/ping", "/bestaat-niet", "-X BREW /ping"}) {
        // Puts the base address before the path and leaves curl options in front. "-X BREW /ping"
        // splits after its last space into "-X BREW " and "/ping". "/ping" has no space: rfind
        // gives npos, adding 1 wraps to 0, so the prefix is empty and the whole argument is the
        // path.
        const std::string where = args.substr(0, args.rfind(' ') + 1) + base + args.substr(args.rfind(' ') + 1);
        // -k accepts the self-signed certificate; the body is thrown away and the headers go to
        // stdout, where header_of can read them.
        const std::string head = run_command("curl -sk --max-time 5 -o /dev/null -D - " + where);
        EXPECT_EQ(header_of(head, "Strict-Transport-Security"), "max-age=31536000") << args << ": " << head;
        EXPECT_TRUE(std::regex_match(header_of(head, "Date"), IMF_FIXDATE)) << args;
    }

    // These suites authenticate with RSA, so the test certificate must have an RSA key; with
    // another kind of key the server could agree on none of them.
    for (const char* suite : {"ECDHE-RSA-AES128-GCM-SHA256", "ECDHE-RSA-AES256-GCM-SHA384", "ECDHE-RSA-CHACHA20-POLY1305"})
        EXPECT_TRUE(contains(negotiated(server.port, suite), std::string("Cipher is ") + suite)) << suite;
    // No forward secrecy, no AEAD, or finite-field DH: all refused by the server's alert.
    for (const char* suite : {"AES128-SHA", "AES256-SHA", "AES128-GCM-SHA256", "ECDHE-RSA-AES128-SHA", "ECDHE-RSA-AES256-SHA384",
                              "DHE-RSA-AES128-GCM-SHA256"}) {
        // Not finding the suite is too weak on its own, as a timeout or a client that refuses the
        // name gives the same. The alert shows that the offer reached the server and was turned
        // down there.
        const std::string out = negotiated(server.port, suite);
        EXPECT_FALSE(contains(out, std::string("Cipher is ") + suite)) << suite;
        EXPECT_TRUE(contains(out, "alert handshake failure")) << suite << ": " << out;
    }
    // The -cipher option covers suites up to TLS 1.2, so version 1.3 is tried separately, with the
    // client's own choice of suites.
    EXPECT_TRUE(contains(run_command("echo | timeout 10 openssl s_client -connect 127.0.0.1:" + std::to_string(server.port) +
                                     " -tls1_3 2>&1"),
                         "New, TLSv1.3"));
}

}  // namespace
