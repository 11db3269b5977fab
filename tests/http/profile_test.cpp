// The participant profile: match outcomes, group positions, knock-out rounds and the unknown id.
#include <gtest/gtest.h>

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

// The HTML of one group's card.
std::string group_card(const std::string& html, const std::string& grp) {
    // The slice runs from this group's id to the next group's id. The closing quote in the search
    // text keeps the match to the whole id.
    const auto start = html.find("id=\"group-" + grp + "\"");
    // An absent card gives an empty string, in which contains() finds nothing. An EXPECT_FALSE on
    // a card therefore only means something beside a positive check on the same card.
    if (start == std::string::npos) return "";
    const auto end = html.find("id=\"group-", start + 1);
    // The last group on the page has no next id, so its slice runs to the end of the HTML and also
    // holds whatever follows the card.
    return html.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// The HTML of one knock-out match row, found by its left-hand name.
std::string ko_row(const std::string& html, const std::string& left) {
    // The name must fill the whole cell, so "73" does not match a longer name. The slice starts at
    // this cell: anything earlier in the same table row is left out.
    const auto start = html.find("<td class=\"text-end kp-tname\">" + left + "</td>");
    if (start == std::string::npos) return "";
    return html.substr(start, html.find("</tr>", start) - start);
}

TEST(Profile, UnknownIdRedirectsToTheStandings) {
    TempDb tdb;
    // The second id has 23 digits and does not fit in a long long (at most 19 digits). It has to
    // end in the same redirect as an ordinary unknown id.
    for (const char* path : {"/deelnemer/42", "/deelnemer/99999999999999999999999"}) {
        // A new App for each path starts with an empty session, so exactly one flash is expected
        // both times.
        App app;
        const auto res = app.get(path);
        EXPECT_EQ(res.status, 302) << path;
        EXPECT_EQ(App::header(res, "Location"), "/stand");
        ASSERT_EQ(app.session().flashes.size(), 1u);
        EXPECT_EQ(app.session().flashes[0], (web::Flash{"warning", "Niet gevonden."}));
    }
}

TEST(Profile, OutcomeColoursAndPointsPerMatch) {
    TempDb tdb;
    clock::set_now(clock::make(2026, 6, 20, 12));
    // The markup in the name lets the title and heading checks below show that it is escaped.
    const long long w = add_participant("Wachter <i>", "w@x.nl", false);  // shown even unapproved
    set_result_unranked("A", 0, 2, 1);
    set_result_unranked("A", 1, 2, 1);
    set_result_unranked("A", 2, 2, 1);
    set_result_unranked("A", 3, 0, 0);
    // Against the results above: 2–1 is exact (+4), 3–1 has the right winner (+2), 1–2 the wrong
    // one (0), and 1–1 against 0–0 is a draw foretold with other goals (+2). Together that is the
    // 8 points checked further on.
    set_pred_unranked(w, "A", 0, 2, 1);
    set_pred_unranked(w, "A", 1, 3, 1);
    set_pred_unranked(w, "A", 2, 1, 2);
    set_pred_unranked(w, "A", 3, 1, 1);
    set_pred_unranked(w, "A", 4, 1, 1);  // no result yet
    set_pred_unranked(w, "B", 0, 2, 2);  // group without results
    const auto html = App().get("/deelnemer/" + std::to_string(w)).body;
    EXPECT_TRUE(contains(html, "<title>Kopbalpot — Wachter &lt;i&gt;</title>"));
    EXPECT_TRUE(contains(html, "Voorspellingen — Wachter &lt;i&gt;"));
    const std::string a = group_card(html, "A");
    EXPECT_TRUE(contains(a, R"(<b class="pred kp-exact">2–1</b>)"));
    EXPECT_TRUE(contains(a, R"(<span class="badge text-bg-success">+4</span>)"));
    EXPECT_TRUE(contains(a, R"(<b class="pred kp-tendency">3–1</b>)"));
    EXPECT_TRUE(contains(a, R"(<b class="pred kp-wrong">1–2</b>)"));
    EXPECT_TRUE(contains(a, R"(<span class="text-muted">0</span>)"));
    EXPECT_TRUE(contains(a, R"(<b class="pred kp-tendency">1–1</b>)"));
    // The space after "pred" is where the colour class would stand, so this text matches only an
    // uncoloured score.
    EXPECT_TRUE(contains(a, R"(<b class="pred ">1–1</b>)"));  // A 4 without result: uncoloured
    const std::string tendency_badge = R"(<span class="badge text-bg-warning">+2</span>)";
    // One contains() would be satisfied by a single badge. The second search starts one character
    // past the first hit and so proves that there are two.
    const auto first = a.find(tendency_badge);
    ASSERT_NE(first, std::string::npos);
    EXPECT_NE(a.find(tendency_badge, first + 1), std::string::npos);  // 3-1 and 1-1 (against 0-0)
    EXPECT_TRUE(contains(a, R"(title="Wedstrijdpunten: +8 · Positiepunten: +0">+8 pts</span>)"));
    EXPECT_TRUE(contains(a, R"(<span class="text-muted">—</span>)"));  // A 5 not predicted
    const std::string b = group_card(html, "B");
    EXPECT_TRUE(contains(b, R"(<b class="pred ">2–2</b>)"));
    // A prediction in a group without results must not bring up a total, not even one of zero.
    EXPECT_FALSE(contains(b, "group-total"));
    EXPECT_FALSE(contains(b, "badge text-bg-success"));
    EXPECT_TRUE(contains(html, R"(id="total-score">8 pts</span>)"));
}

TEST(Profile, GroupPositionMarks) {
    TempDb tdb;
    const long long p = add_participant("Anna", "anna@x.nl");
    // Compared with the prediction below, places 1 and 3 agree and places 2 and 4 are swapped. The
    // right ones give 5 and 3 points, which makes the 8 checked at the end.
    exec("INSERT INTO group_results (grp, pos1, pos2, pos3, pos4) VALUES ('A', 'Mexico', 'Tsjechie', 'Zuid-Korea', 'Zuid-Afrika')");
    exec("INSERT INTO group_preds (participant_id, grp, pos1, pos2, pos3, pos4) VALUES (" + std::to_string(p) +
         ", 'A', 'Mexico', 'Zuid-Afrika', 'Zuid-Korea', 'Tsjechie')");
    const std::string a = group_card(App().get("/deelnemer/" + std::to_string(p)).body, "A");
    // The raw string spans four lines, so line breaks and indentation between the cells count too:
    // a change of layout in the template breaks this check.
    EXPECT_TRUE(contains(a, R"(<td class="fw-semibold">Mexico</td>
            <td><span class="text-success">✅</span></td>
            <td class="text-muted"></td>
            <td class="text-end"><span class="badge text-bg-warning">+5</span></td>)"));
    // A wrong place shows the predicted team first and the team that really ended there in the
    // third cell, with the points cell left empty.
    EXPECT_TRUE(contains(a, R"(<td class="fw-semibold">Zuid-Afrika</td>
            <td><span class="text-danger">❌</span></td>
            <td class="text-muted">Tsjechie</td>
            <td class="text-end"></td>)"));
    EXPECT_TRUE(contains(a, R"(<span class="badge text-bg-warning">+3</span>)"));
    EXPECT_TRUE(contains(a, R"(<td class="text-muted">Zuid-Afrika</td>)"));
    EXPECT_TRUE(contains(a, "Positiepunten: +8"));  // counted while the group is still open
    EXPECT_FALSE(contains(group_card(App().get("/deelnemer/" + std::to_string(p)).body, "B"), "✅"));
}

TEST(Profile, KnockOutRoundsPenaltiesAndTotal) {
    TempDb tdb;
    const long long p = add_participant("Anna", "anna@x.nl");
    // The goals go into the SQL unquoted, so "NULL" stores a real null. The penalty winner and
    // winner are quoted, so "" stores an empty string.
    const auto ko = [&](int mid, const char* h, const char* a, const char* pen, const char* winner) {
        exec("INSERT INTO ko_preds (participant_id, match_id, home_goals, away_goals, penalty_winner, winner) VALUES (" +
             std::to_string(p) + ", " + std::to_string(mid) + ", " + h + ", " + a + ", '" + pen + "', '" + winner + "')");
    };
    ko(73, "1", "1", "Canada", "Canada");
    ko(74, "2", "0", "", "Duitsland");
    ko(89, "0", "0", "Canada", "Canada");
    ko(103, "NULL", "NULL", "", "");
    std::string html = App().get("/deelnemer/" + std::to_string(p)).body;
    // Predictions alone give nothing to count: the number of correct winners appears only once
    // there are results.
    EXPECT_FALSE(contains(html, "Totaal KO correct"));
    EXPECT_FALSE(contains(html, "ko-count"));
    // Match 73 was predicted as a draw with a penalty winner, which is what adds "s.s." behind the
    // score.
    EXPECT_TRUE(contains(ko_row(html, "Nr.2 Groep A"), R"(<b>1–1</b><small class="text-muted"> s.s.</small>)"));
    EXPECT_TRUE(contains(ko_row(html, "Nr.2 Groep A"), R"(<span class="text-muted">→ Canada</span>)"));
    // Sides that are not known yet are shown as match numbers. The 0–0 stored for match 89
    // therefore stands in the row of 73 against 75.
    EXPECT_TRUE(contains(ko_row(html, "73"), R"(<b>0–0</b><small class="text-muted"> s.s.</small>)"));
    EXPECT_TRUE(contains(ko_row(html, "73"), R"(<td class="kp-tname">75</td>)"));
    // Without goals the score becomes question marks, and without a winner the arrow points to a
    // dash.
    EXPECT_TRUE(contains(ko_row(html, "101"), R"(<span class="text-muted">?–?</span>)"));
    EXPECT_TRUE(contains(ko_row(html, "101"), "→ —"));

    // Three different cases: 73 equals the prediction, 74 has another winner than predicted, and
    // 75 has a winner but no goals and was never predicted by Anna.
    exec("INSERT INTO ko_results (match_id, home_goals, away_goals, penalty_winner, winner) VALUES "
         "(73, 1, 1, 'Canada', 'Canada'), (74, 1, 2, '', 'Ivoorkust'), (75, NULL, NULL, '', 'Brazilie')");
    html = App().get("/deelnemer/" + std::to_string(p)).body;
    const std::string r73 = ko_row(html, "Nr.2 Groep A");
    EXPECT_TRUE(contains(r73, R"(<span class="badge text-bg-success">1–1</span>)"));
    EXPECT_TRUE(contains(r73, R"(<b class="text-success">→ Canada ✓</b>)"));
    // This is the only match that earns points, so the same 8 comes back in the round's badge and
    // in the total score.
    EXPECT_TRUE(contains(r73, R"(<span class="badge text-bg-success">+8</span>)"));
    const std::string r74 = ko_row(html, "Winnaar Groep E");
    EXPECT_TRUE(contains(r74, R"(<span class="text-danger">→ Duitsland ✗</span> <span class="text-muted">(Ivoorkust)</span>)"));
    EXPECT_TRUE(contains(r74, R"(<span class="text-muted">0</span>)"));
    const std::string r75 = ko_row(html, "Winnaar Groep F");
    // A match without a prediction counts as wrong once its winner is known: the dash gets a cross
    // and the real winner follows in brackets.
    EXPECT_TRUE(contains(r75, R"(<span class="text-danger">→ — ✗</span> <span class="text-muted">(Brazilie)</span>)"));
    EXPECT_FALSE(contains(r75, "badge text-bg-success"));  // no goals, no points cell
    // The 3 counts the matches with a known winner, including 75, which has no goals and no
    // prediction. Only Canada in match 73 was right, hence 1/3.
    EXPECT_TRUE(contains(html, R"(<span class="badge text-bg-success ko-count">1/3 ✓</span>)"));
    EXPECT_TRUE(contains(html, R"(<span class="badge text-bg-warning">+8 pts</span>)"));
    EXPECT_TRUE(contains(html, "<small class=\"kp-caption\">13 pts/duel</small>"));
    EXPECT_TRUE(contains(html, R"(<div class="fw-semibold">Totaal KO correct</div><b>1/3</b>)"));
    EXPECT_TRUE(contains(html, R"(id="total-score">8 pts</span>)"));
}

}  // namespace
