// The administrator's home page: its guard, the four figures and the way to every admin page.
#include <gtest/gtest.h>

#include "support/app.hpp"
#include "support/fill.hpp"

namespace {

using namespace kp;
using kp::testing::App;
using kp::testing::add_participant;

// Each test seeds a temporary database through the fill helpers, signs in, requests /admin through
// App and searches the returned HTML for exact fragments. Signing in as administrator is left to
// each test, because the first one needs a session without that right. The database member is
// declared before App, so it is constructed first and outlives it.
class AdminDashboard : public ::testing::Test {
protected:
    kp::testing::TempDb db;
    App app;
};

TEST_F(AdminDashboard, SendsVisitorsWithoutTheAdminFlagToTheAdminLogin) {
    const long long pid = add_participant("Piet", "piet@example.nl");
    app.sign_in_as(pid, "Piet");  // a participant is no administrator
    const auto res = app.get("/admin");
    EXPECT_EQ(res.status, 302);
    EXPECT_EQ(App::header(res, "Location"), "/admin/login");
}

// Two of the three participants are approved, which gives 2 approved and 1 pending. The three
// group results are spread over groups A and B to show that the figure adds up all groups: 3 of
// 72, being twelve groups of six matches.
TEST_F(AdminDashboard, CountsParticipantsAndStoredResults) {
    add_participant("Anna", "anna@example.nl", true);
    add_participant("Bert", "bert@example.nl", true);
    add_participant("Cor", "cor@example.nl", false);
    kp::testing::set_result("A", 0, 1, 0);
    kp::testing::set_result("A", 1, 2, 2);
    kp::testing::set_result("B", 3, 0, 3);
    kp::testing::set_ko_result(73, "Mexico");
    kp::testing::set_ko_result(74, "Canada");
    app.sign_in_admin();

    const auto res = app.get("/admin");
    ASSERT_EQ(res.status, 200);
    const std::string& b = res.body;
    EXPECT_NE(b.find("<title>Kopbalpot — Admin</title>"), std::string::npos);
    EXPECT_NE(b.find("⚙ Admin Dashboard"), std::string::npos);
    EXPECT_NE(b.find(R"(text-success" data-figure="approved">2<)"), std::string::npos);
    EXPECT_NE(b.find(R"(text-danger" data-figure="pending">1<)"), std::string::npos);
    // A pending participant also colours a border; the test below requires this class to be absent
    // when nobody waits.
    EXPECT_NE(b.find("border-danger"), std::string::npos);
    EXPECT_NE(b.find(R"(data-figure="group_results">3/72<)"), std::string::npos);
    EXPECT_NE(b.find(R"(data-figure="ko_results">2/31<)"), std::string::npos);
    EXPECT_NE(b.find(R"(👥 Deelnemers <span class="badge bg-danger" data-badge="pending">1</span>)"), std::string::npos);
}

// With a count of zero the figure is still printed, in grey, while the border and the badge must
// vanish from the whole page. A stray border-danger or data-badge elsewhere in the HTML would
// therefore fail this test too.
TEST_F(AdminDashboard, NobodyWaitingShowsAGreyFigureAndNoBadge) {
    add_participant("Anna", "anna@example.nl", true);
    app.sign_in_admin();
    const auto res = app.get("/admin");
    EXPECT_NE(res.body.find(R"(text-secondary" data-figure="pending">0<)"), std::string::npos);
    EXPECT_EQ(res.body.find("border-danger"), std::string::npos);
    EXPECT_EQ(res.body.find("data-badge"), std::string::npos);
}

TEST_F(AdminDashboard, LinksEveryAdminPageInOrder) {
    app.sign_in_admin();
    const std::string body = app.get("/admin").body;
    const char* in_order[] = {
        R"(href="/admin/groepen">⚽ Groepsuitslagen)",  R"(href="/admin/knockout">🏆 KO-resultaten)",
        R"(href="/admin/sync">🔄 Auto-synchronisatie)",  R"(href="/admin/deelnemers">👥 Deelnemers)",
        R"(href="/admin/punten">📊 Puntenverdeling)",    R"(href="/admin/herinnering">📧 Herinneringen)",
        R"(href="/admin/prijzen">💰 Prijsverdeling)",    R"(href="/admin/logo">🖼 Logo)",
        R"(href="/admin/wachtwoord">🔑 Wachtwoord)",     R"(href="/admin/poort">🔌 Poort)",
        R"(action="/admin/uitloggen"><button type="submit" class="btn btn-outline-danger">Uitloggen)", "💾 Backup &amp; herstel",
        R"(href="/admin/export/json">📤 Backup downloaden)", R"(href="/admin/import/json">📥 Backup herstellen)",
    };
    // Every search starts where the previous piece was found, so a link that exists but stands too
    // early counts as missing. The ASSERT stops at the first gap, because the position would be
    // npos for the searches after it.
    size_t at = 0;
    for (const char* piece : in_order) {
        const size_t found = body.find(piece, at);
        ASSERT_NE(found, std::string::npos) << piece;
        at = found;
    }
}

}  // namespace
