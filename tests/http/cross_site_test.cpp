// Every action of the route table, as another site could send it from a visitor's browser: refused
// before its handler runs, with nothing changed in the database; the site's own requests pass.
#include <gtest/gtest.h>

#include <ostream>

#include "host/routes.hpp"
#include "storage/db.hpp"
#include "storage/predictions.hpp"
#include "support/app.hpp"
#include "support/fill.hpp"
#include "tournament/tournament.hpp"
#include "util/clock.hpp"

namespace {

using namespace kp;
using kp::testing::App;
using kp::testing::contains;
using kp::testing::TempDb;
using web::Kind;

constexpr const char* HOST = "127.0.0.1:5000";

// What an action receives when it is meant to change something, so that "nothing changed" after
// a refusal proves the refusal and not an empty request. Routes not listed get an empty body.
struct Payload {
    std::multimap<std::string, std::string> form;
    std::string json;
    bool changes = false;  // the site's own request with this payload changes the database
    bool visitor = false;  // sent without a session: the page sends signed-in people away
};

const std::map<std::string, Payload>& payloads() {
    static const std::map<std::string, Payload> table{
        {"/registreren",
         {{{"name", "Kees"}, {"email", "kees@example.com"}, {"password", "geheim123"}, {"password2", "geheim123"}}, "", true, true}},
        {"/inloggen", {{{"email", "anna@example.com"}, {"password", "geheim123"}}, ""}},
        {"/admin/login", {{{"pass", "admin-start"}}, ""}},
        {"/voorspellingen/wedstrijden", {{}, R"({"scores": {"A_0": {"h": 2, "a": 0}}})", true}},
        {"/voorspellingen/testdata", {{}, "", true}},
        {"/voorspellingen/knockout", {{}, R"({"best3": {"74": "Zweden"}})", true}},
        {"/admin/groepen", {{}, R"({"scores": {"A_0": {"h": 2, "a": 0}}})", true}},
        {"/admin/knockout", {{}, R"({"best3": {"74": "Zweden"}})", true}},
        {"/admin/deelnemers", {{{"action", "lock_all"}}, "", true}},
        {"/admin/deelnemer/<int>/goedkeuren", {{}, "", true}},
        {"/admin/deelnemer/<int>/verwijder", {{}, "", true}},
        {"/admin/deelnemer/<int>/betaling/<int>", {{}, "", true}},
        {"/admin/deelnemer/<int>/reset-wachtwoord", {{{"new_pw", "nieuw-wachtwoord"}}, "", true}},
        {"/admin/sync", {{{"action", "sim_all_groups"}}, "", true}},
        {"/admin/demo", {{}, "", true}},
    };
    return table;
}

// One request that changes data: a route of kind other than Page, or the POST of any route.
struct Action {
    std::string method, pattern;
    Kind kind;
};

void PrintTo(const Action& a, std::ostream* os) { *os << a.method << " " << a.pattern; }

std::vector<Action> actions_where(bool (*keep)(const Action&)) {
    std::vector<Action> out;
    for (const auto& r : host::routes()) {
        std::vector<Action> of_route;
        if (r.kind != Kind::Page && (r.methods & web::GET)) of_route.push_back({"GET", r.pattern, r.kind});
        if (r.methods & web::POST) of_route.push_back({"POST", r.pattern, r.kind});
        for (auto& a : of_route)
            if (keep(a)) out.push_back(a);
    }
    return out;
}

std::string name_of(const ::testing::TestParamInfo<Action>& info) {
    std::string n = info.param.method + "_";
    for (char c : info.param.pattern) n += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return n;
}

// Every row of every table, in one text.
std::string database_dump() {
    auto db = storage::get_db();
    std::string out;
    SQLite::Statement tables(sqlite(db), "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name");
    while (tables.executeStep()) {
        const std::string table = tables.getColumn(0).getString();
        out += "[" + table + "]\n";
        SQLite::Statement rows(sqlite(db), "SELECT * FROM \"" + table + "\"");
        while (rows.executeStep()) {
            for (int i = 0; i < rows.getColumnCount(); ++i) out += rows.getColumn(i).getString() + "|";
            out += "\n";
        }
    }
    return out;
}

class ActionRoute : public ::testing::TestWithParam<Action> {
protected:
    void SetUp() override {
        clock::set_now(clock::make(2026, 6, 1, 12));
        pid = kp::testing::add_participant("Anna", "anna@example.com", false);
        // Signed in as participant and administrator: the guards let every action through.
        app.sign_in_as(pid, "Anna", true);
        // Rankings in draw order for both, so that a bracket choice is a valid one.
        for (const auto& grp : tournament::group_letters()) {
            const auto& teams = tournament::GROUPS.at(grp);
            kp::testing::set_ranking_pred(pid, grp, Ranking(teams.begin(), teams.end()));
            kp::testing::set_ranking_result(grp, Ranking(teams.begin(), teams.end()));
        }
    }

    const Payload* payload() const {
        const auto p = payloads().find(GetParam().pattern);
        return p == payloads().end() ? nullptr : &p->second;
    }
    web::Response send(web::Request& req) { return payload() && payload()->visitor ? visitor.run(req) : app.run(req); }

    // The action's request with its payload; headers as a browser would send them.
    web::Request request(const std::string& method, std::vector<std::pair<std::string, std::string>> headers) const {
        const Action& a = GetParam();
        web::Request req;
        req.method = method;
        req.path = a.pattern;
        for (auto at = req.path.find("<int>"); at != std::string::npos; at = req.path.find("<int>"))
            req.path.replace(at, 5, std::to_string(pid));
        req.headers = std::move(headers);
        req.headers.emplace_back("Host", HOST);
        req.remote_addr = "127.0.0.1";
        if (method == "POST" && payload()) {
            req.form = payload()->form;
            req.body = payload()->json;
        }
        if (method == "POST")
            req.content_type = a.kind == Kind::JsonSave ? "application/json" : "application/x-www-form-urlencoded";
        return req;
    }

    TempDb db;
    App app, visitor;
    long long pid = 0;
};

class AnyAction : public ActionRoute {};
class JsonSave : public ActionRoute {};
class GetAction : public ActionRoute {};

TEST_P(AnyAction, FromAnotherSiteIsRefusedAndChangesNothing) {
    const std::string before = database_dump();
    for (const char* site : {"cross-site", "same-site", "CROSS-SITE"}) {
        web::Request req = request(GetParam().method, {{"Sec-Fetch-Site", site}});
        const auto res = send(req);
        EXPECT_EQ(res.status, 403) << site;
        EXPECT_TRUE(contains(res.body, "<h1>Fout</h1>")) << site;
    }
    EXPECT_EQ(database_dump(), before);
}

TEST_P(AnyAction, FromTheSiteItselfIsServed) {
    const std::string before = database_dump();
    web::Request req = request(GetParam().method, {{"Sec-Fetch-Site", "same-origin"}, {"Origin", std::string("http://") + HOST}});
    const auto res = send(req);
    EXPECT_NE(res.status, 403) << res.body;
    EXPECT_LT(res.status, 500) << res.body;
    if (payload() && payload()->changes) {
        EXPECT_TRUE(database_dump() != before) << "the payload has no effect";
    }
}

// Content types a page of another site may send without asking first.
TEST_P(JsonSave, AnyBodyButJsonIsRefusedAndChangesNothing) {
    const std::string before = database_dump();
    for (const char* type : {"text/plain", "text/plain; charset=utf-8", "application/x-www-form-urlencoded",
                             "multipart/form-data; boundary=x", ""}) {
        web::Request req = request("POST", {{"Sec-Fetch-Site", "same-origin"}});
        req.content_type = type;
        const auto res = send(req);
        EXPECT_EQ(res.status, 415) << type;
        EXPECT_EQ(res.body, R"({"ok": false, "error": "Ongeldige invoer."})") << type;
    }
    EXPECT_EQ(database_dump(), before);
}

TEST_P(GetAction, HeadRunsNothing) {
    const std::string before = database_dump();
    web::Request req = request("HEAD", {{"Sec-Fetch-Site", "same-origin"}});
    EXPECT_EQ(send(req).status, 405);
    EXPECT_EQ(database_dump(), before);
}

INSTANTIATE_TEST_SUITE_P(RouteTable, AnyAction, ::testing::ValuesIn(actions_where([](const Action&) { return true; })),
                         name_of);
INSTANTIATE_TEST_SUITE_P(RouteTable, JsonSave,
                         ::testing::ValuesIn(actions_where([](const Action& a) { return a.kind == Kind::JsonSave; })),
                         name_of);
INSTANTIATE_TEST_SUITE_P(RouteTable, GetAction,
                         ::testing::ValuesIn(actions_where([](const Action& a) { return a.method == "GET"; })),
                         name_of);

// Without Sec-Fetch-Site (older browsers), Origin and else Referer must name this host and port.
TEST(OriginCheck, OtherHostsPortsAndOpaqueOriginsAreRefused) {
    TempDb db;
    const long long pid = kp::testing::add_participant("Anna", "anna@example.com", false);
    App app;
    app.sign_in_admin();
    const std::string path = "/admin/deelnemer/" + std::to_string(pid) + "/goedkeuren";
    const struct {
        const char* name;
        std::vector<std::pair<std::string, std::string>> headers;
        bool refused;
    } cases[] = {
        {"no header at all", {}, false},
        {"same origin", {{"Origin", "http://127.0.0.1:5000"}}, false},
        {"same origin in capitals", {{"Origin", "HTTP://127.0.0.1:5000"}}, false},
        {"other host", {{"Origin", "http://evil.example:5000"}}, true},
        {"other port", {{"Origin", "http://127.0.0.1:5001"}}, true},
        {"host as a prefix", {{"Origin", "http://127.0.0.1:5000.evil.example"}}, true},
        {"opaque origin", {{"Origin", "null"}}, true},
        {"same referer", {{"Referer", "http://127.0.0.1:5000/admin/deelnemers"}}, false},
        {"other referer", {{"Referer", "http://evil.example/?http://127.0.0.1:5000/"}}, true},
        {"referer with user info", {{"Referer", "http://127.0.0.1:5000@evil.example/"}}, true},
        {"origin decides over referer", {{"Origin", "http://evil.example"}, {"Referer", "http://127.0.0.1:5000/"}}, true},
    };
    for (const auto& c : cases) {
        kp::testing::exec("UPDATE participants SET approved = 0");
        web::Request req;
        req.method = "POST";
        req.path = path;
        req.headers = c.headers;
        req.headers.emplace_back("Host", HOST);
        const auto res = app.run(req);
        EXPECT_EQ(res.status == 403, c.refused) << c.name << ": " << res.status;
        EXPECT_EQ(kp::testing::sql_int("SELECT approved FROM participants"), c.refused ? 0 : 1) << c.name;
    }
}

}  // namespace
