// /kansen, the chance column of /stand and the chance card of the dashboard, with the chances
// worked out in the background: the pages never wait for a run.
#include <gtest/gtest.h>

#include <chrono>

#include "pages/chances.hpp"
#include "scoring/chance_runner.hpp"
#include "scoring/pool.hpp"
#include "storage/db.hpp"
#include "storage/predictions.hpp"
#include "support/app.hpp"
#include "support/fill.hpp"
#include "tournament/tournament.hpp"
#include "util/clock.hpp"

namespace {

using namespace kp;
using kp::testing::add_participant;
using kp::testing::App;
using kp::testing::contains;
using kp::testing::TempDb;

struct ChancesPool {
    long long anna, bram;
};
// Every group match played but L 5, which Anna predicts 1-0 and Bram 0-1: a home win or a draw
// makes Anna first (at equal points her name ranks first), an away win Bram.
ChancesPool one_match_left() {
    ChancesPool p{add_participant("Anna", "anna@example.com"), add_participant("Bram", "bram@example.com")};
    std::vector<storage::ScoreRow> rows;
    for (const auto& grp : tournament::group_letters())
        for (int i = 0; i < tournament::MATCHES_PER_GROUP; ++i)
            if (grp != "L" || i != 5) rows.push_back({grp, i, 2, 2});
    auto db = storage::get_db();
    storage::store_match_results(db, rows);
    storage::rerank_group_results(db);
    kp::testing::set_pred(p.anna, "L", 5, 1, 0, false);
    kp::testing::set_pred(p.bram, "L", 5, 0, 1, false);
    return p;
}

// The runner of the app's kept pool state (asking for the state keeps one).
scoring::ChanceRunner& runner_of(App& app) {
    web::Request req;
    req.deployment = &app.config().deployment;
    return *pages::pool_state(req)->runner;
}

// As a visitor who comes back once the background run for the data as it is now has ended.
void runs_done(App& app) { ASSERT_TRUE(runner_of(app).wait_idle(std::chrono::seconds(30))); }

std::string chance_of(long long pid) {
    auto db = storage::get_db();
    const auto chances = scoring::compute_pool_state(db)->chances();
    return pages::chance_text(chances->rows[*chances->index_of(pid)].firsts, chances->tournaments);
}

TEST(Kansen, BeforeTheFirstResultEverybodyStartsEqual) {
    TempDb tdb;
    clock::set_now(clock::make(2026, 6, 11, 12));
    const long long anna = add_participant("Anna", "anna@example.com");
    kp::testing::set_pred(anna, "A", 0, 1, 0);
    App app;
    const auto kansen = app.get("/kansen");
    EXPECT_EQ(kansen.status, 200);
    EXPECT_TRUE(contains(kansen.body, "<title>Kopbalpot — Kansen</title>"));
    EXPECT_TRUE(contains(kansen.body, "Nog geen uitslagen: iedereen begint gelijk."));
    EXPECT_FALSE(contains(kansen.body, "chances-table"));
    const auto stand = app.get("/stand").body;
    EXPECT_TRUE(contains(stand, "Nog geen uitslagen: iedereen begint gelijk."));
    EXPECT_FALSE(contains(stand, ">Winkans</th>"));
    app.sign_in_as(anna, "Anna");
    const auto dashboard = app.get("/dashboard").body;
    EXPECT_TRUE(contains(dashboard, "🎲 Jouw kansen"));
    EXPECT_TRUE(contains(dashboard, "Nog geen uitslagen: iedereen begint gelijk."));
}

TEST(Kansen, EveryoneSChancesInLeaderboardOrderTheSameOnEveryRequest) {
    TempDb tdb;
    clock::set_now(clock::make(2026, 6, 27, 12));
    const ChancesPool p = one_match_left();
    add_participant("Zed <i>x</i>", "zed@example.com");
    App app;
    runs_done(app);
    const auto first = app.get("/kansen").body;
    EXPECT_TRUE(contains(first, "volgens 10.000 gesimuleerde toernooien"));
    EXPECT_TRUE(contains(first, "<th class=\"text-end\">Kans op prijs</th>"));
    EXPECT_TRUE(contains(first, "op een prijsplaats (top 3)"));
    const std::string anna = chance_of(p.anna), bram = chance_of(p.bram);
    // About 63 % and 37 % (a home win or a draw against an away win).
    EXPECT_GE(std::stoi(anna), 60);
    EXPECT_LE(std::stoi(anna), 66);
    EXPECT_EQ(std::stoi(anna) + std::stoi(bram), 100);
    const auto anna_row = first.find(">Anna</a>"), bram_row = first.find(">Bram</a>");
    ASSERT_NE(anna_row, std::string::npos);
    ASSERT_NE(bram_row, std::string::npos);
    EXPECT_LT(anna_row, bram_row);
    EXPECT_NE(first.find(">" + anna + "</td>", anna_row), std::string::npos);
    EXPECT_NE(first.find(">" + bram + "</td>", bram_row), std::string::npos);
    // Zed never finishes first and is always in the top three of three.
    EXPECT_TRUE(contains(first, "Zed &lt;i&gt;x&lt;/i&gt;"));
    EXPECT_FALSE(contains(first, "<i>x"));
    EXPECT_NE(first.find(">0%</td>\n    <td class=\"text-end kp-chance\">100%</td>"), std::string::npos);
    EXPECT_EQ(app.get("/kansen").body, first);

    const auto stand = app.get("/stand").body;
    EXPECT_TRUE(contains(stand, ">Winkans</th>"));
    EXPECT_TRUE(contains(stand, "<td class=\"kp-chance\">" + anna + "</td>"));
    EXPECT_TRUE(contains(stand, "kans op de 1e plaats volgens 10.000 gesimuleerde toernooien"));
    // A guest gets no own card.
    EXPECT_FALSE(contains(first, "chance-card"));
}

TEST(Kansen, TheSignedInParticipantSeesWhatTheyNeedFromTheNextMatchDay) {
    TempDb tdb;
    clock::set_now(clock::make(2026, 6, 27, 12));
    const ChancesPool p = one_match_left();
    const auto& pair = tournament::GROUP_MATCHES_D.at("L")[5];
    App app;
    runs_done(app);
    app.sign_in_as(p.anna, "Anna");
    const auto anna = app.get("/kansen").body;
    EXPECT_TRUE(contains(anna, "Wat heb ik nodig?"));
    EXPECT_TRUE(contains(anna, "<div class=\"fw-semibold\">" + pair.home + " – " + pair.away + "</div>"));
    EXPECT_TRUE(contains(anna, "Best voor jou: <b>" + pair.home + " wint</b> · winkans 100%"));
    EXPECT_TRUE(contains(anna, "procentpunt)"));
    EXPECT_TRUE(contains(anna, pair.away + " wint: 0%"));
    EXPECT_TRUE(contains(anna, "<b id=\"chance-first\">" + chance_of(p.anna) + "</b>"));
    EXPECT_TRUE(contains(anna, "<tr class=\"table-success fw-bold\">"));

    app.sign_in_as(p.bram, "Bram");
    const auto bram = app.get("/dashboard").body;
    EXPECT_TRUE(contains(bram, "🎲 Jouw kansen"));
    EXPECT_TRUE(contains(bram, "Best voor jou: <b>" + pair.away + " wint</b> · winkans 100%"));
    EXPECT_TRUE(contains(bram, "Gelijkspel: 0%"));
}

TEST(Kansen, WhenTheGroupStageIsOverNoMatchDayIsLeftToAskAbout) {
    TempDb tdb;
    clock::set_now(clock::make(2026, 6, 29, 12));
    const ChancesPool p = one_match_left();
    kp::testing::set_result("L", 5, 1, 0);
    App app;
    runs_done(app);
    app.sign_in_as(p.anna, "Anna");
    const auto html = app.get("/kansen").body;
    EXPECT_TRUE(contains(html, "Geen groepswedstrijden meer te spelen."));
    EXPECT_EQ(app.get("/kansen?pid=1%27&x=%3Cscript%3E").status, 200);
}

// While a run is held back the pages answer as they are: "wordt berekend…" before the first
// figures, the last figures with their time after; each with the script that fetches the new ones.
TEST(Kansen, PagesAnswerAtOnceWhileARunGoesAndShowTheFiguresWhenItEnds) {
    TempDb tdb;
    clock::freeze(clock::make(2026, 6, 27, 12, 5));
    const ChancesPool p = one_match_left();
    exec("DELETE FROM match_results");  // the first run sees no result
    exec("DELETE FROM group_results");
    App app;
    runs_done(app);
    scoring::ChanceRunner& runner = runner_of(app);
    const long long before = runner.simulations();
    runner.hold();
    kp::testing::set_result("L", 0, 2, 2);
    app.sign_in_as(p.bram, "Bram");
    const auto kansen = app.get("/kansen");
    EXPECT_EQ(kansen.status, 200);
    EXPECT_TRUE(contains(kansen.body, "Ieders kans wordt berekend…"));
    EXPECT_FALSE(contains(kansen.body, "chances-table"));
    EXPECT_TRUE(contains(kansen.body, "data-chances-pending"));
    EXPECT_TRUE(contains(kansen.body, "<script src=\"/static/js/chances.js\"></script>"));
    const auto stand = app.get("/stand").body;
    EXPECT_TRUE(contains(stand, "<b>Winkans</b> wordt berekend…"));
    EXPECT_FALSE(contains(stand, ">Winkans</th>"));
    EXPECT_TRUE(contains(stand, "data-chances-pending"));
    const auto dashboard = app.get("/dashboard").body;
    EXPECT_TRUE(contains(dashboard, "Jouw kans wordt berekend…"));
    EXPECT_TRUE(contains(dashboard, "<script src=\"/static/js/chances.js\"></script>"));
    EXPECT_EQ(runner.simulations(), before);

    runner.release();
    runs_done(app);
    const auto ready = app.get("/kansen").body;
    EXPECT_TRUE(contains(ready, "chances-table"));
    EXPECT_TRUE(contains(ready, "<span id=\"chances-updated\">bijgewerkt om 12:05</span>"));
    EXPECT_TRUE(contains(ready, "bijgewerkt om 12:05.</div>"));  // Bram's card
    EXPECT_FALSE(contains(ready, "wordt berekend"));
    EXPECT_FALSE(contains(ready, "data-chances-pending"));
    EXPECT_FALSE(contains(ready, "chances.js"));
    EXPECT_TRUE(contains(app.get("/stand").body, "kans op de 1e plaats volgens 10.000 gesimuleerde toernooien, bijgewerkt om 12:05."));

    // The next change: the last figures with their time, until the run for it has ended.
    runner.hold();
    clock::freeze(clock::make(2026, 6, 27, 14, 30));
    kp::testing::set_result("L", 1, 0, 1);
    const auto stale = app.get("/kansen").body;
    EXPECT_TRUE(contains(stale, "bijgewerkt om 12:05"));
    EXPECT_TRUE(contains(stale, "data-chances-pending"));
    EXPECT_TRUE(contains(app.get("/stand").body, "bijgewerkt om 12:05."));
    EXPECT_TRUE(contains(app.get("/dashboard").body, "bijgewerkt om 12:05."));
    runner.release();
    runs_done(app);
    const auto fresh = app.get("/kansen").body;
    EXPECT_TRUE(contains(fresh, "bijgewerkt om 14:30"));
    EXPECT_FALSE(contains(fresh, "data-chances-pending"));
    EXPECT_EQ(runner.simulations(), before + 2);
}

TEST(Kansen, ABurstOfResultsRunsTheSimulationAtMostTwice) {
    TempDb tdb;
    clock::set_now(clock::make(2026, 6, 27, 12));
    const ChancesPool p = one_match_left();
    App app;
    runs_done(app);
    scoring::ChanceRunner& runner = runner_of(app);
    const long long before = runner.simulations();
    // Eight results saved one after the other, each followed by a visitor's page, while the
    // runner is still busy (held here, so that the test does not hang on the machine's speed).
    runner.hold();
    for (int i = 0; i < 8; ++i) {
        kp::testing::set_result(tournament::group_letters()[size_t(i)], 0, i % 3, 1);
        const auto page = app.get(i % 2 ? "/kansen" : "/stand");
        EXPECT_EQ(page.status, 200);
        EXPECT_TRUE(contains(page.body, "data-chances-pending"));
    }
    runner.release();
    runs_done(app);
    EXPECT_GE(runner.simulations() - before, 1);
    EXPECT_LE(runner.simulations() - before, 2);
    // The figures are those of the last state.
    app.sign_in_as(p.anna, "Anna");
    EXPECT_TRUE(contains(app.get("/kansen").body, "<b id=\"chance-first\">" + chance_of(p.anna) + "</b>"));
}

}  // namespace
