// The web layer: routing failures, session cookie, guards, frame, log view and pictures.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "pages/frame.hpp"
#include "storage/settings.hpp"
#include "support/app.hpp"
#include "support/fill.hpp"
#include "tournament/tournament.hpp"
#include "util/clock.hpp"
#include "web/guards.hpp"

namespace {

using namespace kp;
using kp::testing::App;
using kp::testing::TempDb;

// Returns an empty string when the log does not exist yet, so a missing file shows up as a failed
// content check and not as an exception here.
std::string read_log(const TempDb& tdb) {
    std::ifstream in(tdb.dir().path() / "request_errors.log");
    return std::string(std::istreambuf_iterator<char>(in), {});
}

using kp::testing::contains;

TEST(Routing, UnknownPathIs404AndWrongMethodIs405BothWithTheFoutPageAndALogEntry) {
    TempDb tdb;
    App app;
    const auto missing = app.get("/bestaat-niet");
    EXPECT_EQ(missing.status, 404);
    EXPECT_TRUE(contains(missing.body, "<h1>Fout</h1>"));
    const auto wrong = app.get("/uitloggen");  // signing out is a form's POST
    EXPECT_EQ(wrong.status, 405);
    // One read after both requests, since each failure appends its own entry to the same file in
    // the temporary directory.
    const std::string log = read_log(tdb);
    EXPECT_TRUE(contains(log, " ERROR: NotFound: geen pagina voor GET /bestaat-niet")) << log;
    EXPECT_TRUE(contains(log, " ERROR: MethodNotAllowed")) << log;
}

TEST(Routing, AnEscapedFailureBecomes500WithTheDescriptionEscaped) {
    TempDb tdb;
    // The return type is spelled out because a lambda that only throws would be deduced as
    // returning void, which does not fit a handler that yields a Response.
    web::Router router({{web::GET, "/boem", [](web::Request&) -> web::Response { throw std::runtime_error("<kapot>"); }}});
    web::Request req;
    req.method = "GET";
    req.path = "/boem";
    const auto res = router.dispatch(req);
    EXPECT_EQ(res.status, 500);
    // The same message is expected in two forms: HTML-escaped in the page here, and exactly as
    // thrown in the plain-text log below.
    EXPECT_TRUE(contains(res.body, "std::runtime_error: &lt;kapot&gt;")) << res.body;
    EXPECT_TRUE(contains(read_log(tdb), "std::runtime_error: <kapot>"));
}

// Must stay out of line: if the compiler inlined it, it would have no stack frame of its own and
// its name could vanish from the trace the test searches.
[[gnu::noinline]] void fail_deep_inside_a_page() { throw std::runtime_error("kapot"); }
// Called with an empty vector, so at(3) throws std::out_of_range from library code. This function
// is then a caller of the throwing code and not its source, which is the case the second route
// needs.
[[gnu::noinline]] int read_past_the_end(const std::vector<int>& v) { return v.at(3); }

// Sends two failing requests through one router, then cuts the shared log in two and checks that
// each entry names its own failing function, while the pages name neither.
TEST(Routing, TheLogEntryTracesTheCallsWhereTheFailureAroseAndThePageDoesNot) {
    TempDb tdb;
    const std::vector<int> empty;
    // The second handler captures the vector by reference, so the vector has to be declared first
    // and outlive the router.
    web::Router router({
        {web::GET, "/eigen", [](web::Request&) -> web::Response { fail_deep_inside_a_page(); return {}; }},
        // thrown inside the C++ library itself
        {web::GET, "/bibliotheek", [&](web::Request&) { return web::Response::text(std::to_string(read_past_the_end(empty))); }},
    });
    struct Case {
        const char* path;
        const char* function;
    };
    // The order matters: the runtime_error request must be logged before the out_of_range one,
    // because the log is split below at the second error's heading.
    for (const Case c : {Case{"/eigen", "fail_deep_inside_a_page"}, Case{"/bibliotheek", "read_past_the_end"}}) {
        web::Request req;
        req.method = "GET";
        req.path = c.path;
        const auto res = router.dispatch(req);
        EXPECT_EQ(res.status, 500);
        EXPECT_FALSE(contains(res.body, c.function)) << c.path;
        EXPECT_FALSE(contains(res.body, "Aanroepketen")) << c.path;
    }
    const std::string log = read_log(tdb);
    const auto second = log.find(" ERROR: std::out_of_range");
    // Stops the test here, because substr with npos as its start would throw and hide the log text
    // that explains the failure.
    ASSERT_NE(second, std::string::npos) << log;
    // The cut falls at " ERROR:", so whatever precedes that on the second entry's line stays at
    // the end of the first part. The checks below do not depend on it.
    const std::string first_entry = log.substr(0, second), second_entry = log.substr(second);
    // Pins the layout of an entry: error type and message, then the request, then the heading,
    // then frames numbered from #0 with the innermost first.
    EXPECT_TRUE(contains(first_entry, "std::runtime_error: kapot\nbij GET /eigen\nAanroepketen (binnenste eerst):\n  #0 "))
        << first_entry;
    EXPECT_TRUE(contains(first_entry, "fail_deep_inside_a_page")) << first_entry;
    // Shows that the first trace holds nothing from the second failure. The split above is what
    // makes this check meaningful.
    EXPECT_FALSE(contains(first_entry, "read_past_the_end"));
    EXPECT_TRUE(contains(second_entry, "read_past_the_end")) << second_entry;
}

// A cookie decodes to an equal session only with the key that signed it; a wrong key, a changed
// character or arbitrary text all give a default session and no exception.
TEST(Session, SignedCookieRoundTripsAndATamperedOneIsEmpty) {
    web::Session s;
    s.pid = 7;
    s.pname = "Anna <b>";
    s.admin = true;
    s.flash("info", "Hallo");
    const std::string cookie = web::encode_session(s, "key");
    EXPECT_EQ(web::decode_session(cookie, "key"), s);
    EXPECT_EQ(web::decode_session(cookie, "other-key"), web::Session{});
    std::string tampered = cookie;
    // Picks a replacement that is sure to differ: an 'A' becomes 'B' and anything else becomes
    // 'A'. Writing a fixed letter could leave the cookie unchanged and still valid.
    tampered[2] = tampered[2] == 'A' ? 'B' : 'A';
    EXPECT_EQ(web::decode_session(tampered, "key"), web::Session{});
    EXPECT_EQ(web::decode_session("rommel", "key"), web::Session{});
}

TEST(Session, CookieIsHttpOnlyAndLaxWithoutExpiry) {
    TempDb tdb;
    App app;
    const long long pid = kp::testing::add_participant("Anna", "anna@example.com");
    app.sign_in_as(pid, "Anna");
    // Signing out changes the session of a signed-in participant, which gives a response with a
    // Set-Cookie header to inspect.
    const auto res = app.post("/uitloggen", {});
    const std::string cookie = App::header(res, "Set-Cookie");
    EXPECT_TRUE(contains(cookie, "HttpOnly"));
    EXPECT_TRUE(contains(cookie, "SameSite=Lax"));
    // Without an Expires attribute the browser has no end date from it to keep the cookie by.
    EXPECT_FALSE(contains(cookie, "Expires"));
}

// The handler wrapped by both guards. Its body "ok" can only appear if the guard let the request
// through.
web::Response page_ok(web::Request&) { return web::Response::text("ok"); }

TEST(Guards, LoginRequiredSendsVisitorsAndDeletedParticipantsToSignIn) {
    TempDb tdb;
    const long long pid = kp::testing::add_participant("Anna", "anna@example.com");
    const auto guarded = web::login_required(page_ok);
    web::Request visitor;
    EXPECT_EQ(App::header(guarded(visitor), "Location"), "/inloggen");
    // Someone who never signed in is redirected without a message; the expiry notice is kept for
    // sessions that name a participant who no longer exists.
    EXPECT_TRUE(visitor.session.flashes.empty());

    web::Request member;
    member.session.pid = pid;
    EXPECT_EQ(guarded(member).body, "ok");

    web::Request deleted;
    // An id beyond the one participant added above, so the lookup finds nobody, as after a
    // deletion.
    deleted.session.pid = pid + 100;
    deleted.session.pname = "Weg";
    deleted.session.admin = true;
    EXPECT_EQ(App::header(guarded(deleted), "Location"), "/inloggen");
    // The guard empties the session itself as well as redirecting. The admin flag goes too, so
    // rights do not outlive the participant they came with.
    EXPECT_FALSE(deleted.session.pid);
    EXPECT_FALSE(deleted.session.admin);
    // An assertion that ends the test, because the next line indexes the first flash and that is
    // undefined on an empty vector.
    ASSERT_EQ(deleted.session.flashes.size(), 1u);
    EXPECT_EQ(deleted.session.flashes[0], (web::Flash{"info", "Je sessie is verlopen. Log opnieuw in."}));
}

TEST(Guards, AdminRequiredLooksOnlyAtTheAdminFlagAndStaleSessionsClearSilently) {
    TempDb tdb;
    const auto guarded = web::admin_required(page_ok);
    web::Request participant;
    // Being signed in as a participant is not enough, while the admin request below passes with no
    // participant id at all.
    participant.session.pid = 1;
    EXPECT_EQ(App::header(guarded(participant), "Location"), "/admin/login");
    web::Request admin;
    admin.session.admin = true;
    EXPECT_EQ(guarded(admin).body, "ok");

    web::Request stale;
    // No participant was added in this test, so id 42 refers to nobody.
    stale.session.pid = 42;
    stale.session.admin = true;
    web::clear_stale_session(stale);
    // Equality with a default session also covers the flashes: unlike login_required, this path
    // leaves no expiry message behind.
    EXPECT_EQ(stale.session, web::Session{});
}

// Renders the frame for a request path and session.
std::string frame(const std::string& path, const web::Session& session = {}, const std::string& title = "T") {
    App app;  // loads the templates
    web::Request req;
    req.path = path;
    // Works on a copy, so flashes taken while rendering stay in the caller's session. A test that
    // wants to see them disappear has to build its own request.
    req.session = session;
    return pages::render_page(req, title, "<p>inhoud</p>").body;
}

TEST(Frame, TitleVisitorLinksAndFlashesTakenOnce) {
    TempDb tdb;
    clock::freeze(clock::make(2026, 6, 1));
    EXPECT_TRUE(contains(frame("/", {}, "Inloggen"), "<title>Kopbalpot — Inloggen</title>"));
    const std::string visitor = frame("/", {}, "");
    EXPECT_TRUE(contains(visitor, "<title>Kopbalpot</title>"));
    for (const char* link : {"👥 Groepen", ">Inloggen<", ">Registreren<", "id=\"countdown\"", "11 Jun 20:00"})
        EXPECT_TRUE(contains(visitor, link)) << link;
    EXPECT_FALSE(contains(visitor, "/uitloggen"));

    // Needed although it is not used by name: web::render is called directly here, and
    // constructing App is what loads the templates.
    App app;
    web::Request req;
    req.path = "/";
    req.session.flash("warning", "<b>Let op</b>");
    // The flash text is expected as raw markup, so whoever sets a flash must escape any outside
    // text in it first.
    EXPECT_TRUE(contains(web::render(req, "", ""), "alert-warning alert-dismissible fade show\" role=\"alert\"><b>Let op</b>"));
    EXPECT_TRUE(req.session.flashes.empty());

    // One hour past the 20:00 that the countdown announced for 11 June, so the countdown must be
    // gone.
    clock::freeze(clock::make(2026, 6, 11, 21, 0, 0));
    EXPECT_FALSE(contains(frame("/"), "id=\"countdown\""));
}

TEST(Frame, ActiveLinkFollowsThePathAndItsPrefixes) {
    TempDb tdb;
    const long long pid = kp::testing::add_participant("Anna", "anna@example.com");
    web::Session s;
    s.pid = pid;
    s.pname = "Anna";
    web::Session admin = s;
    admin.admin = true;
    struct Case {
        const char* path;
        // A reference, so the sessions s and admin must outlive the table of cases.
        const web::Session& session;
        const char* active;  // what follows "kp-link active" in the link expected active, or null for none
    };
    // A deeper path lights the link it falls under, such as /voorspellingen/knockout for
    // /voorspellingen. The root link must match exactly, or /schema would light two links and
    // break the count of one.
    const Case cases[] = {{"/voorspellingen/knockout", s, "\" href=\"/voorspellingen\""},
                          {"/", s, "\" href=\"/\""},
                          {"/poulestanden", s, "\" href=\"/poulestanden\""},
                          {"/stand", s, nullptr},
                          {"/admin/deelnemers", admin, " kp-gold\" href=\"/admin\""},
                          {"/admin", admin, " kp-gold\" href=\"/admin\""},
                          {"/schema", admin, "\" href=\"/schema\""}};
    for (const auto& c : cases) {
        const std::string html = frame(c.path, c.session);
        // Keeps only the desktop links, from "kp-links" up to "kp-phone-right", so that active
        // links in the phone menu are not counted.
        const auto links = html.substr(html.find("kp-links"), html.find("kp-phone-right") - html.find("kp-links"));
        size_t actives = 0;
        // Counts the occurrences by searching again from one character past the last hit.
        for (size_t at = links.find("kp-link active"); at != std::string::npos; at = links.find("kp-link active", at + 1)) ++actives;
        EXPECT_EQ(actives, c.active ? 1u : 0u) << c.path;
        if (c.active) {
            EXPECT_TRUE(contains(links, std::string("kp-link active") + c.active)) << c.path;
        }
    }
}

TEST(Frame, CompletenessBadgeAndRankPill) {
    TempDb tdb;
    clock::freeze(clock::make(2026, 6, 1));
    const long long pid = kp::testing::add_participant("Anna", "anna@example.com");
    const long long waiting = kp::testing::add_participant("Wacht", "w@example.com", false);
    web::Session s;
    s.pid = pid;
    s.pname = "Anna";

    kp::testing::set_pred(pid, "A", 0, 1, 0);  // 1 of 103: 0 % by truncation
    std::string html = frame("/", s);
    EXPECT_TRUE(contains(html, "kp-badge-none\">⚠"));
    EXPECT_TRUE(contains(html, "📝 0%"));
    EXPECT_TRUE(contains(html, "kp-rank-pill"));

    // Fills every group match, including the first of group A a second time. That one must still
    // count once: 72 of 103 is 69.9, shown as 69% by truncation, while 73 would show 70%.
    for (const auto& grp : tournament::group_letters())
        for (int i = 0; i < 6; ++i) kp::testing::set_pred(pid, grp, i, 1, 0, false);
    html = frame("/", s);
    EXPECT_TRUE(contains(html, "kp-badge-part\">69%"));
    // Adds the remaining 31 knockout predictions to reach 103 of 103, which swaps the percentage
    // for the check mark.
    for (int mid : tournament::ko_match_ids()) kp::testing::set_ko_pred(pid, mid, "Nederland");
    html = frame("/", s);
    EXPECT_TRUE(contains(html, "kp-badge-ok\">✅"));
    EXPECT_TRUE(contains(html, "✅ compleet"));

    web::Session w;
    w.pid = waiting;
    w.pname = "Wacht";
    html = frame("/", w);
    // Looks for the pill class followed directly by href, so it rules out a linked pill only, not
    // every mention of the class. The completeness badge still appears for this participant.
    EXPECT_FALSE(contains(html, "kp-rank-pill\" href"));
    EXPECT_TRUE(contains(html, "kp-badge-none\">⚠"));

    // After the first kick-off the badge disappears, even for someone whose predictions are
    // complete.
    clock::freeze(clock::make(2026, 6, 12));
    html = frame("/", s);
    EXPECT_FALSE(contains(html, "kp-badge"));
}

// The targets of one menu's links and forms, in page order.
std::string menu_paths(const std::string& html, const std::string& from, const std::string& to) {
    // The end marker is searched from the start marker onwards, so "</nav>" means the first one
    // after the menu. A missing start marker makes substr throw; a missing end marker lets the
    // menu run to the end of the page.
    const auto start = html.find(from), end = html.find(to, start);
    const std::string menu = html.substr(start, end - start);
    std::string out;
    for (size_t at = 0;;) {
        const size_t link = menu.find(" href=\"", at), form = menu.find(" action=\"", at);
        if (link == std::string::npos && form == std::string::npos) return out;
        // Takes whichever attribute comes first. An absent one is npos, the largest size_t, so it
        // loses the comparison. The offsets 7 and 9 are the lengths of the two search strings,
        // quote included.
        const size_t begin = link < form ? link + 7 : form + 9;
        out += (out.empty() ? "" : " ") + menu.substr(begin, menu.find('"', begin) - begin);
        // Continues from inside the value just read, so the same attribute is not found again and
        // the loop ends.
        at = begin;
    }
}

TEST(Frame, BothMenusShowEachAudienceItsLinksInOrder) {
    TempDb tdb;
    clock::freeze(clock::make(2026, 6, 1));
    const long long pid = kp::testing::add_participant("Anna", "anna@example.com");
    web::Session admin_only, participant, both;
    admin_only.admin = true;
    participant.pid = pid;
    participant.pname = "Anna";
    both = participant;
    both.admin = true;
    struct Case {
        const char* who;
        web::Session session;
        const char* desktop;
        const char* phone;
    };
    // The two menus differ on purpose in the expectations: the desktop bar has /reglement before
    // /groepen and the phone grid the reverse. An administrator without a participant gets exactly
    // the visitor's links.
    const Case cases[] = {
        {"visitor", {}, "/ /schema /poulestanden /groepstanden /reglement /groepen /inloggen /registreren",
         "/ /schema /poulestanden /groepstanden /groepen /reglement /inloggen /registreren"},
        {"administrator without participant", admin_only,
         "/ /schema /poulestanden /groepstanden /reglement /groepen /inloggen /registreren",
         "/ /schema /poulestanden /groepstanden /groepen /reglement /inloggen /registreren"},
        {"participant", participant, "/ /schema /poulestanden /groepstanden /reglement /voorspellingen /poulestanden /uitloggen",
         "/ /schema /poulestanden /kansen /groepstanden /groepen /reglement /voorspellingen /dashboard /uitloggen"},
        {"participant and administrator", both,
         "/ /schema /poulestanden /groepstanden /reglement /voorspellingen /poulestanden /uitloggen /admin",
         "/ /schema /poulestanden /kansen /groepstanden /groepen /reglement /voorspellingen /dashboard /admin /uitloggen"},
    };
    for (const auto& c : cases) {
        const std::string html = frame("/", c.session);
        EXPECT_EQ(menu_paths(html, "kp-links", "kp-phone-right"), c.desktop) << c.who;
        EXPECT_EQ(menu_paths(html, "kp-phone-grid", "</nav>"), c.phone) << c.who;
    }
    // Once the first match has kicked off, the countdown leaves the bar and the chances join it.
    clock::freeze(clock::make(2026, 6, 11, 21));
    EXPECT_EQ(menu_paths(frame("/", {}), "kp-links", "kp-phone-right"),
              "/ /schema /poulestanden /kansen /groepstanden /reglement /groepen /inloggen /registreren");
    const std::string html = frame("/", both);
    // Signing out is a form's button in both menus.
    EXPECT_TRUE(contains(html, R"(<form class="kp-sign-out" method="post" action="/uitloggen"><button type="submit" class="kp-link">↩ <span class="kp-name">Anna</span></button></form>)"));
    EXPECT_TRUE(contains(html, R"(<a href="/admin" class="kp-gold">⚙ Admin</a><form class="kp-sign-out" method="post" action="/uitloggen"><button type="submit" class="kp-dim">↩ Uitloggen</button></form>)"));
}

TEST(Frame, AdminLinksOnlyForASignedInParticipantAndTheLogoAfterTheBrand) {
    TempDb tdb;
    web::Session admin_only;
    admin_only.admin = true;
    // The admin flag alone gives no link; the participant id has to be present as well.
    EXPECT_FALSE(contains(frame("/", admin_only), "href=\"/admin\""));
    web::Session both = admin_only;
    both.pid = kp::testing::add_participant("Anna", "anna@example.com");
    both.pname = "Anna";
    EXPECT_TRUE(contains(frame("/", both), "href=\"/admin\" title=\"Admin\""));

    storage::save_setting_val("navbar_logo_url", "");
    EXPECT_FALSE(contains(frame("/"), "kp-logo"));
    // The quote in this value would close the src attribute and start a new element, so the
    // expected output has it and the angle brackets as entities.
    storage::save_setting_val("navbar_logo_url", "https://example.com/l.png\"><script>");
    EXPECT_TRUE(contains(frame("/"), "class=\"kp-logo\" src=\"https://example.com/l.png&quot;&gt;&lt;script&gt;\""));
}

TEST(LogView, OnlyForThisMachineAndListsBothFiles) {
    TempDb tdb;
    App app;
    // A documentation address that is not loopback, set before the request because the log view
    // decides by the remote address.
    app.remote_addr = "192.0.2.7";
    const auto far = app.get("/log");
    EXPECT_EQ(far.status, 403);
    EXPECT_EQ(far.body, "Alleen lokaal bereikbaar");
    // An IPv4 address mapped into IPv6 is reduced to its IPv4 form, so loopback is recognised in
    // either notation.
    EXPECT_EQ(web::normalize_address("::ffff:127.0.0.1"), "127.0.0.1");

    app.remote_addr = "::1";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the request reads it.
    std::ofstream(tdb.dir().path() / "error.log") << "2026-06-01 12:00:00,000 ERROR sync: mislukt\n";
    const auto near = app.get("/log");
    EXPECT_EQ(near.status, 200);
    EXPECT_EQ(near.content_type, "text/plain; charset=utf-8");
    EXPECT_TRUE(contains(near.body, "DB_PATH: " + tdb.db_path() + "\nDATA_DIR: "));
    EXPECT_TRUE(contains(near.body, "=== error.log ===\n2026-06-01 12:00:00,000 ERROR sync: mislukt\n"));
    // Also shows that the refused request above left no entry in the error log.
    EXPECT_TRUE(contains(near.body, "=== request_errors.log ===\n(leeg of niet gevonden)\n"));

    std::filesystem::create_directories(tdb.dir().path() / "request_errors.log");  // opens, but cannot be read
    // Takes the text from the system for the same error code, so the test does not depend on the
    // platform's wording.
    const std::string reason = std::error_code(EISDIR, std::system_category()).message();
    EXPECT_TRUE(contains(app.get("/log").body, "=== request_errors.log ===\nFout bij lezen: " + reason + "\n\n")) << reason;
}

TEST(Pictures, BackgroundIsCachedForADayAndMissingMeans404WithoutBody) {
    TempDb tdb;
    App app;
    const auto bg = app.get("/bg_football.png");
    EXPECT_EQ(bg.status, 200);
    EXPECT_EQ(bg.content_type, "image/png");
    EXPECT_EQ(App::header(bg, "Cache-Control"), "public,max-age=86400");
    // Skips the first byte of the PNG signature, which is not a letter; the next three spell the
    // name.
    EXPECT_EQ(bg.body.substr(1, 3), "PNG");

    Paths p = paths();
    // Points the application at the temporary directory, which holds no picture. This has to come
    // after the successful request above.
    p.base_dir = tdb.dir().str();
    set_paths(p);
    const auto none = app.get("/bg_football.png");
    EXPECT_EQ(none.status, 404);
    EXPECT_TRUE(none.body.empty());
}

TEST(StaticFiles, ServeOnlyPlainNamesInsideTheFolder) {
    TempDb tdb;
    App app;
    // Shows first that the folder is being served, so the 404s below come from the names asked
    // for.
    EXPECT_EQ(app.get("/static/js/countdown.js").status, 200);
    EXPECT_EQ(app.get("/static/../CMakeLists.txt").status, 404);
    // The first ".." only cancels "js"; the second one leaves the static folder, so a check on the
    // first step alone would not catch it.
    EXPECT_EQ(app.get("/static/js/../../CMakeLists.txt").status, 404);
    EXPECT_EQ(app.get("/static/nergens.js").status, 404);
}

}  // namespace
