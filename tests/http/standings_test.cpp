// The pool ranking pages with prizes and own position, and the World Cup group tables.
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

// Rows only: these tests write the rankings themselves where they need them.
using kp::testing::set_result_unranked;

using kp::testing::set_pred_unranked;

// All 72 group matches predicted 1-0; with `exact` of the results A 0 .. ending 1-0.
void predict_all(long long pid) {
    // Twelve groups of six matches make 72, the total that the "n/72" warning badge counts
    // against, so a participant filled here is complete and gets no badge.
    for (const char* g : {"A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L"})
        for (int i = 0; i < 6; ++i) set_pred_unranked(pid, g, i, 1, 0);
}

// Four participants: Anna 8 (two exact), Bram 6 (one exact, one outcome), Cees 2, Dirk 0 after two results.
struct StandingsPool {
    // These are participant ids. dirk stays 0 when four(3) leaves him out, because the struct is
    // value-initialised.
    long long anna, bram, cees, dirk;
};
// Both results end 1-0. Anna predicted both exactly, 4 + 4 = 8. Bram has one exact score and one
// right winner, 4 + 2 = 6. Cees has one right winner, 2. Dirk predicts nothing and stays at 0,
// which puts him last.
StandingsPool four(int n = 4) {
    StandingsPool p{};
    p.anna = add_participant("Anna", "anna@x.nl");
    p.bram = add_participant("Bram", "bram@x.nl");
    p.cees = add_participant("Cees", "cees@x.nl");
    if (n == 4) p.dirk = add_participant("Dirk", "dirk@x.nl");
    predict_all(p.anna);
    predict_all(p.bram);
    // This has to follow predict_all, which writes 1-0 for the same match. With 2-0 Bram keeps the
    // right winner but loses the exact score, and that is the whole gap of 2 points to Anna.
    set_pred_unranked(p.bram, "A", 1, 2, 0);
    set_pred_unranked(p.cees, "A", 0, 3, 0);
    set_result_unranked("A", 0, 1, 0);
    set_result_unranked("A", 1, 1, 0);
    return p;
}

// Two results are already stored here although the clock stands before the start on 11 June, so
// what the page holds back depends on the date and not on the data.
TEST(Poulestanden, BeforeTheStartMedalsOnly) {
    TempDb tdb;
    clock::set_now(clock::make(2026, 6, 5, 12));
    const StandingsPool p = four();
    App app;
    app.sign_in_as(p.bram, "Bram");
    const auto html = app.get("/poulestanden").body;
    EXPECT_TRUE(contains(html, "<title>Kopbalpot — Groepstanden</title>"));
    EXPECT_FALSE(contains(html, "<th>Max</th>"));
    EXPECT_FALSE(contains(html, "Jouw positie"));
    EXPECT_TRUE(contains(html, R"(<span class="badge text-bg-success">🥇 €18</span>)"));  // pot 40, 45 %
    // The second prize is 25 % of the pot of 40 and the third, 6, is 15 %.
    EXPECT_TRUE(contains(html, R"(<span class="badge text-bg-success">🥈 €10</span>)"));
    EXPECT_TRUE(contains(html, R"(<span class="badge text-bg-success">🥉 €6</span>)"));
    // The euro sign is part of the search, so these two lines look for the prize badges and not
    // for a bare symbol elsewhere on the page.
    EXPECT_FALSE(contains(html, "🎯 €"));
    EXPECT_FALSE(contains(html, "🥄 €"));
    EXPECT_TRUE(contains(html, "Bram 👈"));
}

// The same four participants and results as in the test before, now one day after the start: the
// maximum, the own-position panel and the last two prizes have to appear.
TEST(Poulestanden, AfterTheStartPanelMaxShooterAndSpoon) {
    TempDb tdb;
    clock::set_now(clock::make(2026, 6, 12, 12));
    const StandingsPool p = four();
    App app;
    app.sign_in_as(p.bram, "Bram");
    auto html = app.get("/poulestanden").body;
    EXPECT_TRUE(contains(html, "<th>Max</th>"));
    EXPECT_TRUE(contains(html, R"(<small class="text-muted">max 286</small>)"));  // 8 + 70 open x 4
    EXPECT_TRUE(contains(html, R"(Jouw positie: <b class="kp-gold-text">#2</b> van 4)"));
    // Bram has 6 points. Two of the 72 matches are played, so 70 x 4 = 280 can still be added, for
    // a maximum of 286. Anna's 8 points put him 2 behind.
    EXPECT_TRUE(contains(html, "6 punten · +280 nog mogelijk · 2 punten achter <b>Anna</b>"));
    EXPECT_TRUE(contains(html, R"(href="/deelnemer/)" + std::to_string(p.bram) + R"(">Mijn details →)"));
    // The shooter's prize is 10 % of the pot of 40. Together the five prizes, 18 + 10 + 6 + 4 + 2,
    // use up the whole pot.
    EXPECT_TRUE(contains(html, R"(<span class="badge text-bg-primary">🎯 €4</span>)"));
    // Dirk is last and has no predictions, so his row carries the warning as well as the
    // last-place prize, 5 % of 40.
    EXPECT_TRUE(contains(html, R"(Dirk <span class="badge kp-warn">⚠ 0/72</span> <span class="badge text-bg-secondary">🥄 €2</span>)"));

    app.sign_in_as(p.anna, "Anna");  // the leader is behind nobody
    html = app.get("/poulestanden").body;
    EXPECT_TRUE(contains(html, "#1</b> van 4"));
    EXPECT_FALSE(contains(html, "punten achter"));
}

// With three participants the last one is also third and would take two prizes. The shooter's
// prize does not depend on that and remains.
TEST(Poulestanden, ThreeParticipantsGetNoSpoon) {
    TempDb tdb;
    clock::set_now(clock::make(2026, 6, 12, 12));
    four(3);
    // A fresh App without sign_in_as is an anonymous visitor, so the rankings are readable without
    // an account.
    const auto html = App().get("/poulestanden").body;
    EXPECT_FALSE(contains(html, "🥄"));
    EXPECT_TRUE(contains(App().get("/stand").body, "🎯 <b>Beste schutter</b>"));
}

// Nobody has predicted anything, so both stand at 0. Positions are still numbered 1 and 2 without
// sharing, but a gap of 0 points must not be worded as being behind.
TEST(Poulestanden, EqualScoresShowNoGap) {
    TempDb tdb;
    clock::set_now(clock::make(2026, 6, 12, 12));
    const long long a = add_participant("Anna", "anna@x.nl");
    const long long b = add_participant("Bram", "bram@x.nl");
    App app;
    app.sign_in_as(b, "Bram");
    const auto html = app.get("/poulestanden").body;
    EXPECT_TRUE(contains(html, "#2</b> van 2"));
    EXPECT_FALSE(contains(html, "punten achter"));
    (void)a;
}

// Anna's 3-0 against 1-0 earns points for the winner but is not an exact score. She leads the pool
// with zero exact scores, and that must not make her the shooter.
TEST(Poulestanden, NoExactScoresNoShooter) {
    TempDb tdb;
    clock::set_now(clock::make(2026, 6, 12, 12));
    const long long a = add_participant("Anna", "anna@x.nl");
    set_pred_unranked(a, "A", 0, 3, 0);
    set_result_unranked("A", 0, 1, 0);
    EXPECT_FALSE(contains(App().get("/poulestanden").body, "🎯"));
    EXPECT_FALSE(contains(App().get("/stand").body, "Beste schutter"));
}

// The edge of the completeness check: one missing prediction is enough for the badge, and a full
// set must not show it.
TEST(Poulestanden, SeventyOneOfSeventyTwoWarns) {
    TempDb tdb;
    clock::set_now(clock::make(2026, 6, 5, 12));
    const long long a = add_participant("Anna", "anna@x.nl");
    const long long b = add_participant("Bram", "bram@x.nl");
    predict_all(a);
    predict_all(b);
    // Row L 5 is the last one predict_all writes. Deleting it directly leaves Bram with 71
    // predictions.
    exec("DELETE FROM match_preds WHERE participant_id = " + std::to_string(b) + " AND grp = 'L' AND match_idx = 5");
    const auto html = App().get("/poulestanden").body;
    EXPECT_TRUE(contains(html, R"(<span class="badge kp-warn">⚠ 71/72</span>)"));
    EXPECT_FALSE(contains(html, "⚠ 72/72"));
}

// Someone waiting for approval can sign in and see the page but does not count as a participant,
// so with only Wachter stored the pool still reads as empty.
TEST(Poulestanden, UnapprovedVisitorHasNoPanelNorRowAndEmptyPool) {
    TempDb tdb;
    clock::set_now(clock::make(2026, 6, 12, 12));
    const long long w = add_participant("Wachter", "w@x.nl", false);
    App app;
    app.sign_in_as(w, "Wachter");
    auto html = app.get("/poulestanden").body;
    EXPECT_FALSE(contains(html, "Jouw positie"));
    // This class marks the row of the signed-in participant.
    EXPECT_FALSE(contains(html, R"(class="table-success fw-bold")"));
    EXPECT_TRUE(contains(html, "Nog geen deelnemers"));
    // One approved participant is enough to replace the empty message with a table, in which
    // Wachter still has no row.
    add_participant("Anna", "anna@x.nl");
    html = app.get("/poulestanden").body;
    EXPECT_FALSE(contains(html, R"(class="table-success fw-bold")"));
    EXPECT_FALSE(contains(html, "Nog geen deelnemers"));
}

TEST(Stand, FullTableWithKnockOutCountsAndShooter) {
    TempDb tdb;
    clock::set_now(clock::make(2026, 6, 12, 12));
    const StandingsPool p = four();
    // The row is written directly with a placeholder winner, because the column under test counts
    // stored knock-out predictions.
    exec("INSERT INTO ko_preds (participant_id, match_id, winner) VALUES (" + std::to_string(p.cees) + ", 73, 'X')");
    App app;
    app.sign_in_as(p.cees, "Cees");
    const auto html = app.get("/stand").body;
    EXPECT_TRUE(contains(html, "<title>Kopbalpot — Stand</title>"));
    EXPECT_TRUE(contains(html, "<b>Max</b> = huidige punten + maximaal nog te behalen"));
    EXPECT_TRUE(contains(html, "<td>1/31</td>"));
    // This page marks the own row by its class alone; the pointing hand belongs to /poulestanden.
    EXPECT_FALSE(contains(html, "👈"));
    EXPECT_TRUE(contains(html, R"(<tr class="table-success fw-bold">)"));
    EXPECT_TRUE(contains(html, "🎯 <b>Beste schutter</b> (meeste exacte scores): <b>Anna</b> — 2 exacte scores (€4)"));

    // The clock goes back to before the start while the results stay stored, which shows that the
    // Max column and the shooter are hidden by date.
    clock::set_now(clock::make(2026, 6, 5, 12));
    const auto before = App().get("/stand").body;
    EXPECT_FALSE(contains(before, "<th>Max</th>"));
    EXPECT_FALSE(contains(before, "Beste schutter"));
}

// First the empty tables with the countdown, then the same page after two results in group A, one
// won and one drawn, to cover both ways a score line is marked.
TEST(Groepstanden, ZerosBeforeResultsThenTablesAndPlayedMatches) {
    TempDb tdb;
    clock::set_now(clock::make(2026, 6, 5, 12));
    auto html = App().get("/groepstanden").body;
    EXPECT_TRUE(contains(html, "<title>Kopbalpot — WK Groepsstanden</title>"));
    EXPECT_TRUE(contains(html, "⏳ WK start 11 juni 2026 — standen worden bijgehouden"));
    // Group A alphabetically: Mexico, Tsjechie, Zuid-Afrika, Zuid-Korea
    EXPECT_TRUE(contains(html, R"(<td class="fw-semibold">Mexico</td><td class="text-center">0</td><td class="text-center fw-bold">0</td><td class="text-center">0</td>)"));
    // Played matches are listed only once they have a result, so there is none yet.
    EXPECT_FALSE(contains(html, "match-row"));

    clock::set_now(clock::make(2026, 6, 12, 12));
    set_result_unranked("A", 0, 2, 0);  // Mexico - Zuid-Afrika
    set_result_unranked("A", 1, 1, 1);
    html = App().get("/groepstanden").body;
    EXPECT_FALSE(contains(html, "⏳"));
    // The cells after the name are matches played, points and goal difference: one win of 2-0
    // gives 1, 3 and +2. The points turn green here, while the loser's 0 below stays plain.
    EXPECT_TRUE(contains(html, R"(<tr class="table-success"><td><span class="pos-badge p1">1</span></td><td class="fw-semibold">Mexico</td><td class="text-center">1</td><td class="text-center fw-bold text-success">3</td><td class="text-center">+2</td>)"));
    EXPECT_TRUE(contains(html, R"(<td class="fw-semibold">Zuid-Afrika</td><td class="text-center">1</td><td class="text-center fw-bold">0</td><td class="text-center">-2</td>)"));
    // The winner's name is bold and green and the loser's is plain. In the draw below both names
    // are bold and neither is green.
    EXPECT_TRUE(contains(html, R"(<span class="team-home fw-bold text-success">Mexico</span><span class="sep">2–0</span><span class="team-away">Zuid-Afrika</span>)"));
    EXPECT_TRUE(contains(html, R"(<span class="team-home fw-bold">Zuid-Korea</span><span class="sep">1–1</span><span class="team-away fw-bold">Tsjechie</span>)"));
}

}  // namespace
