// The rules page, the group allocation and the match schedule.
#include <gtest/gtest.h>

#include "storage/settings.hpp"
#include "support/app.hpp"
#include "support/fill.hpp"
#include "util/clock.hpp"

namespace {

using namespace kp;
using kp::testing::add_participant;
using kp::testing::App;
using kp::testing::TempDb;

using kp::testing::contains;

using kp::testing::exec;

// Stores zero for five prize percentages, as text like the other settings. A test can then raise
// single ones and know that no other prize takes a share of the pot.
void no_prizes() {
    for (const char* k : {"pct_1e", "pct_2e", "pct_3e", "pct_schutter", "pct_troost"}) storage::save_setting_val(k, "0");
}

TEST(Reglement, PointsFollowTheSettings) {
    TempDb tdb;
    // Saved before the request because the page is built from the stored settings. The 6 must turn
    // up twice: in the points row and in the worked example, where 2–1 predicted and played is
    // exact.
    storage::save_setting_val("exact_score", "6");
    const auto html = App().get("/reglement").body;
    EXPECT_TRUE(contains(html, "<title>Kopbalpot — Reglement</title>"));
    EXPECT_TRUE(contains(html, R"(Juiste scorelijn (exact)</span><b class="text-success">+6 pt</b>)"));
    EXPECT_TRUE(contains(html, "Voorspel je 2–1 → 6 pt. Voorspel je 3–1 (zelfde winnaar) → 2 pt. Voorspel je 1–2 → 0 pt."));
    EXPECT_TRUE(contains(html, R"(3e plaats correct</span><b class="kp-tendency">+3 pt</b>)"));
    EXPECT_TRUE(contains(html, R"(Finale — juiste winnaar</span><b class="text-success">+55 pt</b>)"));
    EXPECT_TRUE(contains(html, "Deadline groepsfase: <b>11 June 2026 om 20:00</b>."));
    EXPECT_TRUE(contains(html, "Bij gelijke punten beslist het aantal exacte scores."));
    // The search is case-sensitive and covers the whole page, so the row that starts with "Finale"
    // does not trip it.
    EXPECT_FALSE(contains(html, "finalist"));
}

TEST(Reglement, PrizeCardRows) {
    TempDb tdb;
    no_prizes();
    EXPECT_TRUE(contains(App().get("/reglement").body, "Nog niet geconfigureerd door de admin."));

    add_participant("Anna", "anna@x.nl");
    add_participant("Bram", "bram@x.nl");
    // Not approved, so he must not count in the pot: two others × €10 gives €20, where three would
    // give €30.
    add_participant("Wachter", "w@x.nl", false);
    auto html = App().get("/reglement").body;
    EXPECT_FALSE(contains(html, "Nog niet geconfigureerd"));
    EXPECT_TRUE(contains(html, "Pot: 2 deelnemers × €10 inleg = <b>€20</b>"));
    // Prize amounts are written with a space after the euro sign and the pot line without one.
    // This therefore proves that no prize row is printed while the percentages are zero, although
    // the pot is already shown.
    EXPECT_FALSE(contains(html, "€ "));

    // Of the €20 pot, 70% is €14 and 30% is €6. The percentages left at zero get no row at all,
    // which the check on "2e plaats" relies on.
    storage::save_setting_val("pct_1e", "70");
    storage::save_setting_val("pct_troost", "30");
    html = App().get("/reglement").body;
    EXPECT_TRUE(contains(html, R"(<span class="me-auto">1e plaats</span><span class="text-muted">(70%)</span><b class="text-success">€ 14</b>)"));
    EXPECT_TRUE(contains(html, R"(<span class="me-auto">Troostprijs</span><span class="text-muted">(30%)</span><b class="text-success">€ 6</b>)"));
    EXPECT_FALSE(contains(html, "2e plaats</span>"));
    // A missing first prize would give npos and fail here. A missing consolation prize would pass,
    // so the check for its row above is needed too.
    EXPECT_LT(html.find("1e plaats</span>"), html.find("Troostprijs</span>"));
}

TEST(Groepen, DrawOrderWithDiacriticsUntilAGroupHasARanking) {
    TempDb tdb;
    auto html = App().get("/groepen").body;
    EXPECT_TRUE(contains(html, "<title>Kopbalpot — Groepsindeling</title>"));
    EXPECT_TRUE(contains(html, R"(<span class="pos-badge p4">4</span><span class="fw-semibold">Tsjechië</span>)"));
    // Written straight into the table, with the team names in their stored spelling. From then on
    // group A shows this ranking: Tsjechie moves from place 4 to place 1 and appears as stored,
    // without the diacritic.
    exec("INSERT INTO group_results (grp, pos1, pos2, pos3, pos4) VALUES ('A', 'Tsjechie', 'Mexico', 'Zuid-Korea', 'Zuid-Afrika')");
    html = App().get("/groepen").body;
    EXPECT_TRUE(contains(html, R"(<span class="pos-badge p1">1</span><span class="fw-semibold">Tsjechie</span>)"));
    EXPECT_FALSE(contains(html, "Tsjechië"));
    // Group B has no ranking row, so it keeps the draw order and the display names. The ampersand
    // is escaped on the page.
    EXPECT_TRUE(contains(html, R"(<span class="pos-badge p2">2</span><span class="fw-semibold">Bosnië &amp; Herzegovina</span>)"));
}

TEST(Schema, TodayIsMarkedAndResultsUseTheEmDash) {
    TempDb tdb;
    clock::set_now(clock::make(2026, 6, 11, 9));
    exec("INSERT INTO match_results (grp, match_idx, home_goals, away_goals) VALUES ('A', 0, 5, 0)");
    App app;
    // No participant was added to this database, so id 77 belongs to nobody. The page must still
    // be served, and the session must have lost its id afterwards.
    app.sign_in_as(77, "Weg");
    const auto html = app.get("/schema").body;
    EXPECT_FALSE(app.session().pid);  // stale session cleared
    EXPECT_TRUE(contains(html, "<title>Kopbalpot — Wedstrijdschema</title>"));
    // The raw string runs over two lines, so the line break and the two spaces of indentation in
    // the template are part of what is compared.
    EXPECT_TRUE(contains(html, R"(<div class="card shadow-sm mb-3 kp-day kp-today">
  <div class="card-header fw-bold">📌 Thursday 11 june 2026</div>)"));
    EXPECT_TRUE(contains(html, R"(<div class="card-header fw-bold">Friday 12 june 2026</div>)"));
    EXPECT_TRUE(contains(html, "<b>5—0</b>"));
    EXPECT_TRUE(contains(html, R"(<span class="text-muted">04:00</span>)"));

    // The day before the first match day: no card may carry the pin.
    clock::set_now(clock::make(2026, 6, 10, 9));
    EXPECT_FALSE(contains(App().get("/schema").body, "📌"));
}

}  // namespace
