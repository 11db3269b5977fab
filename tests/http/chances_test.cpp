// /kansen, the chance column of /stand and the chance card of the dashboard.
#include <gtest/gtest.h>

#include "pages/chances.hpp"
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
    app.sign_in_as(p.anna, "Anna");
    const auto html = app.get("/kansen").body;
    EXPECT_TRUE(contains(html, "Geen groepswedstrijden meer te spelen."));
    EXPECT_EQ(app.get("/kansen?pid=1%27&x=%3Cscript%3E").status, 200);
}

}  // namespace
