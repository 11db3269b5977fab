// How signed-in sessions end: sign-out and new passwords end every copy of a cookie; an
// administrator sign-in lasts twelve hours, a participant's thirty days.
#include <gtest/gtest.h>

#include "storage/db.hpp"
#include "support/app.hpp"
#include "util/clock.hpp"
#include "util/password.hpp"

namespace {

using namespace kp;
using kp::testing::App;
using kp::testing::contains;
using kp::testing::TempDb;

// gtest builds a fresh fixture for each test, so each starts with just Anna and Bram. The database
// member stands first because members are initialised in declaration order and the two
// participants are added after it.
class Sessions : public ::testing::Test {
protected:
    TempDb tdb;
    long long anna = kp::testing::add_participant("Anna", "anna@example.com", true, password::hash("geheim123"));
    long long bram = kp::testing::add_participant("Bram", "bram@example.com", true, password::hash("geheim123"));

    // Each call is a separate sign-in in its own App. The check is an EXPECT because ASSERT cannot
    // be used in a function that returns a value, so a failed sign-in is reported and the App
    // still comes back.
    static App signed_in_admin() {
        App app;
        app.post("/admin/login", {{"pass", "admin-start"}});
        EXPECT_TRUE(app.session().admin);
        return app;
    }
    static App signed_in(const std::string& email) {
        App app;
        app.post("/inloggen", {{"email", email}, {"password", "geheim123"}});
        EXPECT_TRUE(app.session().pid) << email;
        return app;
    }
    // Hands over the cookie as it is at this moment, so make the copy before the request that is
    // meant to end it.
    static App copy_of(const App& app) {
        App copy;
        copy.set_cookie(app.cookie());
        return copy;
    }
    // A refused visitor gets a redirect to /admin/login, not 200. The request can also replace the
    // App's cookie, so tests read session() after it.
    static bool admin_page_opens(App& app) { return app.get("/admin").status == 200; }
};

TEST_F(Sessions, AdministratorSignOutEndsEveryCopyOfTheCookie) {
    for (const char* sign_out : {"/admin/uitloggen", "/uitloggen"}) {
        App admin = signed_in_admin();
        // The copy holds the same cookie, while elsewhere signed in on its own. Both must end,
        // which shows that a sign-out is not bound to one cookie.
        App copy = copy_of(admin), elsewhere = signed_in_admin();
        // Without this check the later redirect would prove nothing, as the copy might never have
        // worked.
        ASSERT_TRUE(admin_page_opens(copy)) << sign_out;
        admin.post(sign_out, {});
        for (App* other : {&copy, &elsewhere}) {
            const auto res = other->get("/admin");
            EXPECT_EQ(App::header(res, "Location"), "/admin/login") << sign_out;
            // Compared after the request above, whose answer clears the cookie; Max-Age=0 is what
            // makes a browser drop it.
            EXPECT_EQ(other->session(), web::Session{}) << sign_out;
            EXPECT_TRUE(contains(App::header(res, "Set-Cookie"), "Max-Age=0")) << sign_out;
        }
        App again = signed_in_admin();
        EXPECT_TRUE(admin_page_opens(again)) << sign_out;  // a new sign-in works at once
    }
}

TEST_F(Sessions, SigningOutWithoutAnAdministratorSessionEndsNoOtherSession) {
    App admin = signed_in_admin();
    App visitor, participant = signed_in("bram@example.com");
    visitor.post("/admin/uitloggen", {});
    participant.post("/uitloggen", {});
    EXPECT_TRUE(admin_page_opens(admin));
}

TEST_F(Sessions, EndingTheAdministratorKeepsTheParticipantInTheSameCookie) {
    App both = signed_in("anna@example.com");
    both.post("/admin/login", {{"pass", "admin-start"}});
    App copy = copy_of(both);
    // The sign-out comes from another administrator sign-in, so the shared cookie still carries
    // its administrator part when copy sends it.
    signed_in_admin().post("/admin/uitloggen", {});
    EXPECT_FALSE(admin_page_opens(copy));
    EXPECT_EQ(copy.get("/voorspellingen").status, 200);
    EXPECT_EQ(copy.session().pid, anna);
    EXPECT_FALSE(copy.session().admin);
}

TEST_F(Sessions, AnAdministratorSignInLastsTwelveHoursAndNotFromTheFuture) {
    using namespace std::chrono;
    const auto t0 = clock::make(2026, 6, 20, 9);
    struct Case {
        const char* name;
        clock::LocalTime::duration later;
        bool opens;
    };
    // The limit is inclusive: exactly twelve hours opens and one second more does not. A sign-in
    // 59 minutes ahead of the clock is still accepted, one 24 hours ahead is not.
    const Case cases[] = {
        {"twelve hours on", hours(12), true},
        {"a second past twelve hours", hours(12) + seconds(1), false},
        {"clock set back by summer time", -minutes(59), true},
        {"clock set back by a day", -hours(24), false},
    };
    for (const auto& c : cases) {
        // Back to the start for each case, because the one before left the clock moved. The
        // sign-in must happen before the second freeze to be issued at t0.
        clock::freeze(t0);
        App admin = signed_in_admin();
        clock::freeze(t0 + c.later);
        EXPECT_EQ(admin_page_opens(admin), c.opens) << c.name;
    }
}

TEST_F(Sessions, APasswordResetByTheAdministratorEndsThatParticipantsSessionsOnly) {
    App at_home = signed_in("anna@example.com");
    App on_phone = copy_of(at_home);
    App other = signed_in("bram@example.com");
    App admin = signed_in_admin();
    admin.post("/admin/deelnemer/" + std::to_string(anna) + "/reset-wachtwoord", {{"new_pw", "nieuw-geheim"}});

    for (App* ended : {&at_home, &on_phone}) {
        EXPECT_EQ(App::header(ended->get("/voorspellingen"), "Location"), "/inloggen");
        EXPECT_FALSE(ended->session().pid);
    }
    EXPECT_EQ(other.get("/voorspellingen").status, 200);
    EXPECT_TRUE(admin_page_opens(admin));
    App again;
    again.post("/inloggen", {{"email", "anna@example.com"}, {"password", "nieuw-geheim"}});
    EXPECT_EQ(again.get("/voorspellingen").status, 200);
}

TEST_F(Sessions, ASignInCheckedJustBeforeAPasswordResetEndsWithIt) {
    // This row is read before the new hash is stored, so the session built from it below carries
    // the state from before the reset.
    const auto checked = storage::get_participant_by_email("anna@example.com");  // what the sign-in checks
    storage::set_password_hash(anna, password::hash("nieuw-geheim"));           // meanwhile
    web::Session s;
    web::begin_participant_session(s, *checked);
    App app;
    // Encoded with the App's own key, so that the session is turned down for what it holds and not
    // because it cannot be read.
    app.set_cookie(web::encode_session(s, app.config().secret_key));
    EXPECT_EQ(App::header(app.get("/voorspellingen"), "Location"), "/inloggen");
}

TEST_F(Sessions, CookiesWithoutAnIssueTimeEndBothSignIns) {
    web::Session old;  // as the earliest versions wrote them: no issue time, no generations
    old.pid = anna;
    old.pname = "Anna";
    old.admin = true;
    App app;
    app.set_cookie(web::encode_session(old, app.config().secret_key));
    EXPECT_FALSE(admin_page_opens(app));
    EXPECT_EQ(App::header(app.get("/voorspellingen"), "Location"), "/inloggen");
    EXPECT_EQ(app.session(), web::Session{});
}

TEST_F(Sessions, AParticipantSignOutEndsEveryCopyAndEveryDeviceOfThatParticipantOnly) {
    App at_home = signed_in("anna@example.com");
    // One shares the cookie of at_home, the other has a sign-in of its own; signing out at home
    // must end both.
    App copied = copy_of(at_home), on_phone = signed_in("anna@example.com");
    App other = signed_in("bram@example.com");
    at_home.post("/uitloggen", {});
    for (App* ended : {&copied, &on_phone}) {
        EXPECT_EQ(App::header(ended->get("/voorspellingen"), "Location"), "/inloggen");
        EXPECT_FALSE(ended->session().pid);
    }
    EXPECT_EQ(other.get("/voorspellingen").status, 200);
    App again = signed_in("anna@example.com");  // a new sign-in works at once
    EXPECT_EQ(again.get("/voorspellingen").status, 200);
}

TEST_F(Sessions, AParticipantSignInLastsThirtyDaysAndNotFromTheFuture) {
    using namespace std::chrono;
    const auto t0 = clock::make(2026, 6, 1, 9);
    struct Case {
        const char* name;
        clock::LocalTime::duration later;
        bool opens;
    };
    const Case cases[] = {
        {"thirty days on", hours(30 * 24), true},
        {"a second past thirty days", hours(30 * 24) + seconds(1), false},
        {"a year on", hours(365 * 24), false},
        {"clock set back by summer time", -minutes(59), true},
        {"clock set back by a day", -hours(24), false},
    };
    for (const auto& c : cases) {
        clock::freeze(t0);
        App app = signed_in("anna@example.com");
        clock::freeze(t0 + c.later);
        EXPECT_EQ(app.get("/voorspellingen").status == 200, c.opens) << c.name;
    }
}

TEST_F(Sessions, AnAdministratorSignInDoesNotStretchTheParticipantsThirtyDays) {
    using namespace std::chrono;
    const auto t0 = clock::make(2026, 6, 1, 9);
    clock::freeze(t0);
    App both = signed_in("anna@example.com");
    // One hour before the participant's limit, at 719 of 720 hours. The second freeze is at 721
    // hours: the administrator sign-in is then two hours old and valid, the participant's is an
    // hour too old.
    clock::freeze(t0 + hours(30 * 24 - 1));
    both.post("/admin/login", {{"pass", "admin-start"}});
    ASSERT_TRUE(both.session().admin);
    clock::freeze(t0 + hours(30 * 24 + 1));
    EXPECT_TRUE(admin_page_opens(both));
    // Read after the administrator page was requested, as that request is what takes the expired
    // participant out of the session.
    EXPECT_FALSE(both.session().pid);
}

}  // namespace
