// Everybody's predictions side by side: match-day cards with running totals, knock-out tables.
#include <gtest/gtest.h>

#include "scoring/points.hpp"
#include "storage/settings.hpp"
#include "support/app.hpp"
#include "support/fill.hpp"
#include "tournament/tournament.hpp"
#include "util/clock.hpp"

namespace {

using namespace kp;
using kp::testing::add_participant;
using kp::testing::App;
using kp::testing::contains;
using kp::testing::set_ko_pred;
using kp::testing::set_ko_result;
using kp::testing::set_pred;
using kp::testing::set_result;
using kp::testing::TempDb;

const std::vector<tournament::ScheduledMatch>& day(const std::string& date) {
    // The schedule is a function-local static because the returned reference points into it: the
    // fixture below keeps such references as members, and a plain local would leave them dangling
    // once the call ends.
    static const auto schedule = tournament::schedule_by_date();
    for (const auto& [d, matches] : schedule)
        if (d == date) return matches;
    // A date outside the schedule throws, so a mistyped date in a test fails at once instead of
    // passing as a day without matches.
    throw std::runtime_error("no day " + date);
}

// The HTML of one match block or knock-out card, from its id to the next one.
std::string part(const std::string& html, const std::string& id) {
    const auto start = html.find("id=\"" + id + "\"");
    // A missing id gives an empty string, so a later contains() check fails and prints normally,
    // where substr from npos would throw.
    if (start == std::string::npos) return "";
    // Both searches start one past the id, or a match block would find itself. When one of them
    // finds nothing its npos is the largest value, so std::min takes the other; when both fail,
    // substr runs to the end of the page.
    const auto next = html.find("id=\"match-", start + 1), card = html.find("<div class=\"card shadow-sm", start + 1);
    return html.substr(start, std::min(next, card) - start);
}

// Group and index joined as in "A_0"; with "match-" in front it is the id of the match's table.
std::string key(const tournament::ScheduledMatch& m) { return m.grp + "_" + std::to_string(m.idx); }

TEST(Overview, WithoutApprovedParticipantsGoesHome) {
    TempDb tdb;
    // The false leaves this participant unapproved, so the page has somebody in the database but
    // nobody to show.
    add_participant("Wacht", "w@x.nl", false);
    App app;
    const auto res = app.get("/voorspellingen/overzicht");
    EXPECT_EQ(res.status, 302);
    EXPECT_EQ(App::header(res, "Location"), "/");
    // This has to be an ASSERT: with no flash stored, the next line would index an empty
    // container.
    ASSERT_EQ(app.session().flashes.size(), 1u);
    EXPECT_EQ(app.session().flashes[0], (web::Flash{"info", "Nog geen goedgekeurde deelnemers."}));
}

TEST(Overview, NoPlayedMatchYet) {
    TempDb tdb;
    add_participant("Anna", "a@x.nl");
    const auto html = App().get("/voorspellingen/overzicht").body;
    EXPECT_TRUE(contains(html, "<title>Kopbalpot — Voorspellingen overzicht</title>"));
    EXPECT_TRUE(contains(html, "Nog geen wedstrijden gespeeld. Zodra uitslagen worden ingevoerd verschijnen de voorspellingen hier."));
    EXPECT_TRUE(contains(html, "✓ exact (4 pts)"));
    EXPECT_TRUE(contains(html, "~ juiste winnaar (2 pt)"));
    EXPECT_FALSE(contains(html, "Knock-out fase"));
}

// The name in the n-th row (from 1) of a table's body.
std::string name_in_row(const std::string& table, int n) {
    // Each round looks for "<tr><td" and steps over its 7 characters, so the next search finds the
    // following row. After the last step the next '>' closes the first cell's opening tag, with or
    // without attributes: in <tr><td class="x">Anna</td> the name starts right behind it. Rows
    // whose <tr> carries attributes are not counted.
    size_t at = 0;
    for (int i = 0; i < n; ++i) {
        at = table.find("<tr><td", at);
        if (at == std::string::npos) return "(no row)";
        at += 7;
    }
    const size_t start = table.find('>', at) + 1;
    return table.substr(start, table.find("</td>", start) - start);
}

// The style rule that marks the viewer's own rows of the shared tables.
std::string own_rule(const std::string& html) {
    // Looks at the first style element and returns it with its opening tag but without the closing
    // one, which is why the expected strings in the tests begin with "<style>".
    const auto start = html.find("<style>");
    return start == std::string::npos ? "" : html.substr(start, html.find("</style>", start) - start);
}

// nth-child counts from 1, just as name_in_row does, so the same row number serves for both.
std::string own_row(const std::string& table_id, int n) { return "#" + table_id + " tbody>tr:nth-child(" + std::to_string(n) + ")>td"; }

// The choices of the day chooser, as their values, and the chosen one.
std::vector<std::string> options(const std::string& html, std::string* chosen = nullptr) {
    // A value starts 15 characters after the option tag, the length of <option value=". The chosen
    // option is recognised by the 10 characters from its closing quote, so "selected" must follow
    // the value directly; when no option has it, *chosen keeps what it held.
    std::vector<std::string> out;
    for (size_t at = html.find("<option value=\""); at != std::string::npos; at = html.find("<option value=\"", at + 1)) {
        const size_t start = at + 15, end = html.find('"', start);
        out.push_back(html.substr(start, end - start));
        if (chosen && html.compare(end, 10, "\" selected") == 0) *chosen = out.back();
    }
    return out;
}

class MatchDays : public ::testing::Test {
protected:
    // Members are built in order of declaration, so the database has to stand before the
    // participants, whose initialisers already write to it.
    TempDb tdb;
    // Bram is added before Anna, so insertion order and name order differ and a tie that falls
    // back on the ids would show. The markup in Anna's name checks that the tables escape it.
    long long bram = add_participant("Bram", "b@x.nl"), anna = add_participant("Anna <i>", "a@x.nl");
    long long cees = add_participant("Cees", "c@x.nl");
    const std::vector<tournament::ScheduledMatch>& first = day("2026-06-11");
    const std::vector<tournament::ScheduledMatch>& today = day("2026-06-14");
    const std::vector<tournament::ScheduledMatch>& later = day("2026-06-20");
    App app;

    void SetUp() override {
        clock::set_now(clock::make(2026, 6, 14, 12));
        // The tests read today[0] to today[3]. A fatal failure in SetUp keeps the test body from
        // running, so a shorter day cannot lead to reading past the end.
        ASSERT_GE(today.size(), 4u);
        set_result(first[0].grp, first[0].idx, 2, 1);
        set_result(today[0].grp, today[0].idx, 0, 0);
        // Results for today[0] and today[1] alone leave today[2] and today[3] open, which the line
        // of matches still to play depends on.
        set_result(today[1].grp, today[1].idx, 3, 1);
        set_result(later[0].grp, later[0].idx, 1, 0);  // entered ahead of its day
        set_pred(anna, first[0].grp, first[0].idx, 2, 1);   // 4
        set_pred(bram, first[0].grp, first[0].idx, 1, 0);   // 2
        set_pred(anna, today[0].grp, today[0].idx, 2, 2);   // 2: a draw with goals against 0-0
        set_pred(bram, today[0].grp, today[0].idx, 1, 1);   // 2
        set_pred(cees, today[1].grp, today[1].idx, 0, 2);   // 0
        // The viewer is Cees because he scores nothing and is last by name too: his row is the
        // third in each table, whatever decided the order above him.
        app.sign_in_as(cees, "Cees");
    }
    // The query goes in as it is, with its question mark, and is not encoded.
    std::string get(const std::string& query = "") { return app.get("/voorspellingen/overzicht" + query).body; }
};

TEST_F(MatchDays, TheLatestPlayedDayFirstAndTheOthersToChoose) {
    std::string chosen;
    const auto html = get();
    // A day is offered because it has a result, not because it has passed: the 20th is in the list
    // although the clock stands at the 14th, and it is the default as the latest such day.
    EXPECT_EQ(options(html, &chosen), (std::vector<std::string>{"2026-06-11", "2026-06-14", "2026-06-20", "alles"}));  // not the 12th: past, without results
    EXPECT_EQ(chosen, "2026-06-20");
    EXPECT_TRUE(contains(html, ">Saturday 20 june 2026</div>"));  // later than today: no prefix
    EXPECT_FALSE(contains(html, "id=\"day-2026-06-14\""));
    EXPECT_TRUE(contains(html, R"(href="/voorspellingen/overzicht?dag=alles")"));
    EXPECT_FALSE(contains(html, "id=\"day-unknown\""));

    // A real day without results, an impossible date and a piece of markup are treated alike: the
    // page says there is nothing for that value and falls back on the default day. The markup must
    // come back escaped in that message.
    for (const std::string asked : {"2026-06-12", "2026-13-45", "<b>"}) {
        const auto odd = get("?dag=" + asked);
        EXPECT_TRUE(contains(odd, "Voor „" + (asked == "<b>" ? std::string("&lt;b&gt;") : asked) + "” zijn geen gespeelde wedstrijden")) << asked;
        EXPECT_TRUE(contains(odd, "id=\"day-2026-06-20\"")) << asked;
    }
}

TEST_F(MatchDays, ADayCardWithRunningTotalsAndTheOwnRows) {
    // The day has to be asked for, since the page would otherwise open on the 20th.
    const auto html = get("?dag=2026-06-14");
    EXPECT_TRUE(contains(html, "📌 Vandaag — Sunday 14 june 2026"));
    EXPECT_FALSE(contains(html, "id=\"day-2026-06-11\""));
    EXPECT_FALSE(contains(html, "id=\"day-2026-06-20\""));
    EXPECT_TRUE(contains(html, "Nog te spelen: " + today[2].home_d + " – " + today[2].away_d + " (" + today[2].time +
                                   ") · " + today[3].home_d + " – " + today[3].away_d + " (" + today[3].time + ")"));

    // Totals include the whole day in both of its tables, and the days before: Anna 4 + 2, Bram 2 + 2, Cees 0.
    const std::string a = part(html, "match-" + key(today[0])), b = part(html, "match-" + key(today[1]));
    // Both blocks must show the same totals. If they ran on from match to match within the day,
    // the first would already differ as soon as the second match gave somebody points.
    for (const std::string& block : {a, b}) {
        EXPECT_TRUE(contains(block, "<td>Anna &lt;i&gt;</td>")) << block;
        EXPECT_TRUE(contains(block, "<td>6</td></tr>"));
        EXPECT_TRUE(contains(block, "<td>4</td></tr>"));
        EXPECT_EQ(name_in_row(block, 3), "Cees");
    }
    // Cees's rows, and nothing else, are marked.
    EXPECT_EQ(own_rule(html), "<style>" + own_row("match-" + key(today[0]), 3) + "," + own_row("match-" + key(today[1]), 3) +
                                  "{background:#e3f4e8}");
    // Equal points keep name order; a draw predicted with goals is a right outcome.
    EXPECT_LT(a.find("Anna"), a.find("Bram"));
    // Cees has no prediction for this match, yet he gets a row, with a dash and 0, so the tables
    // list the participants and not the predictions.
    EXPECT_LT(a.find("Bram"), a.find("Cees"));
    EXPECT_TRUE(contains(a, R"(<td class="w">2–2 ~<i>+2</i><small>gelijk</small></td><td>+2</td>)")) << a;
    EXPECT_TRUE(contains(a, R"(<td class="n">—</td><td class="z">0</td>)"));
    // 0–2 is a win for the away side, so that team is named under the score, cut to 10 characters;
    // against the 3–1 result it is wrong and earns nothing.
    EXPECT_TRUE(contains(b, R"(<td class="f">0–2 ✗<small>)" + text::utf8_prefix(today[1].away_d, 10) + "</small></td>"));

    // The 11th has a single match with a result, so the rule for the viewer's row holds one
    // selector here, where the 14th needed two.
    const auto past = get("?dag=2026-06-11");
    EXPECT_TRUE(contains(past, "✅ Thursday 11 june 2026"));
    const std::string f = part(past, "match-" + key(first[0]));
    EXPECT_TRUE(contains(f, R"(<td class="x">2–1 ✓<i>+4</i><small>Mexico</small></td><td>+4</td>)"));
    EXPECT_LT(f.find("Anna"), f.find("Bram"));  // 4 before 2
    EXPECT_EQ(own_rule(past), "<style>" + own_row("match-" + key(first[0]), 3) + "{background:#e3f4e8}");

    // A visitor's page marks nobody.
    app.set_cookie("");
    // own_rule is empty when the page has no style element at all, so a visitor's page may not
    // carry an empty rule either.
    EXPECT_EQ(own_rule(get("?dag=2026-06-14")), "");
}

TEST_F(MatchDays, EverythingOnOnePage) {
    std::string chosen;
    const auto html = get("?dag=alles");
    options(html, &chosen);
    EXPECT_EQ(chosen, "alles");
    EXPECT_FALSE(contains(html, "id=\"show-all\""));
    // A missing day gives npos, the largest value, so the two comparisons below would still pass
    // if the 20th were absent. The check against npos after them covers that case.
    const auto at = [&](const std::string& date) { return html.find("id=\"day-" + date + "\""); };
    EXPECT_LT(at("2026-06-11"), at("2026-06-14"));
    EXPECT_LT(at("2026-06-14"), at("2026-06-20"));
    EXPECT_NE(at("2026-06-20"), std::string::npos);
    // The 20th's totals hold every day before it: Anna 6, Bram 4.
    EXPECT_TRUE(contains(part(html, "match-" + key(later[0])), "<td>6</td></tr>"));
    // Nobody predicted later[0] and nobody scored on today[1], so there the name order alone puts
    // Cees third.
    for (const auto* m : {&first[0], &today[0], &today[1], &later[0]})
        EXPECT_TRUE(contains(own_rule(html), own_row("match-" + key(*m), 3))) << key(*m);
}

TEST(Overview, KnockOutTables) {
    TempDb tdb;
    const long long anna = add_participant("Anna", "a@x.nl"), bram = add_participant("Bram", "b@x.nl");
    add_participant("Cees", "c@x.nl");
    // Every group gets the scores 0–1, 1–1 and 2–1 twice. With all 72 results in place each group
    // has a final ranking, from which the round of 32 takes its teams.
    for (const auto& grp : tournament::group_letters())
        for (int i = 0; i < 6; ++i) set_result(grp, i, i % 3, 1, false);
    {
        // The handle lives in its own block, so it is gone before the storage calls further on
        // that take no handle.
        auto db = storage::get_db();
        storage::rerank_group_results(db);
    }
    const auto rankings = storage::get_group_results();
    // Index 1 is the runner-up and index 0 the winner: a2 plays in 73 and e1 opens 74.
    const std::string a2 = rankings.at("A")[1], e1 = rankings.at("E")[0];
    set_ko_result(73, a2, 2, 1);
    {
        auto db = storage::get_db();  // on penalties; the best third of 74 has no stored pick
        storage::store_ko_results(db, {{74, KoRecord{1, 1, e1, e1}}});
    }
    // 89 is played by the winners of 73 and 75. Storing it while 75 has no result gives a decided
    // match with one side unknown.
    set_ko_result(89, a2, 1, 0);  // 75 is still open
    set_ko_pred(anna, 73, a2, 3, 0);
    set_ko_pred(anna, 89, a2, 2, 0);
    {
        auto db = storage::get_db();
        // Two kinds of pick: 73 names the right winner without any goals, 74 has goals but the
        // wrong winner. The fields are home goals, away goals, penalty winner and winner.
        storage::store_ko_preds(db, bram, {{73, KoRecord{std::nullopt, std::nullopt, "", a2}}, {74, KoRecord{0, 1, "", "Japan"}}});
    }
    // The points are read from the scoring settings and not written out, so the expected cells
    // follow when the values per round change.
    const auto pts = scoring::get_pts();
    App app;
    app.sign_in_as(bram, "Bram");
    // The latest decided round first, each decided round to choose.
    std::string chosen;
    const auto latest = app.get("/voorspellingen/overzicht").body;
    EXPECT_EQ(options(latest, &chosen).size(), tournament::schedule_by_date().size() + 2 + 1);  // every day, two rounds, everything
    EXPECT_EQ(chosen, "r16");
    EXPECT_TRUE(contains(latest, "id=\"ko-r16\""));
    EXPECT_FALSE(contains(latest, "id=\"ko-r32\""));
    EXPECT_FALSE(contains(latest, "class=\"card shadow-sm mb-3 ov-day\""));
    // Bram is second here because Anna has points in this round, while he and Cees have none and
    // fall back on their names. The knock-out rule also sets a font weight, which the day cards'
    // rule does not.
    EXPECT_EQ(own_rule(latest), "<style>" + own_row("ko-r16", 2) + "{background:#e3f4e8;font-weight:600}");
    EXPECT_TRUE(contains(app.get("/voorspellingen/overzicht?dag=r32").body, "id=\"ko-r32\""));

    const auto html = app.get("/voorspellingen/overzicht?dag=alles").body;
    EXPECT_TRUE(contains(html, "🏆 Knock-out fase"));
    const std::string r32 = part(html, "ko-r32"), r16 = part(html, "ko-r16");
    EXPECT_TRUE(contains(r32, std::to_string(pts.at("r32")) + " pts per duel"));
    // The slot's full label is "Nr.3 A/B/C/D/F"; the header cuts it to 11 characters, the same
    // length as the team names there.
    EXPECT_TRUE(contains(r32, "<div class=\"text-muted\">Nr.3 A/B/C/</div>"));
    EXPECT_TRUE(contains(r32, "<span class=\"badge text-bg-success\">1–1</span> <small class=\"text-secondary\">s.s.</small>"));
    EXPECT_TRUE(contains(r32, "<div class=\"ov-won\">" + text::utf8_prefix(a2, 11) + "</div>"));
    EXPECT_TRUE(contains(r32, "<td class=\"x\">?–? ✓<i>+" + std::to_string(pts.at("r32")) + "</i><small>" + text::utf8_prefix(a2, 10) + "</small></td>"));  // a winner without goals
    EXPECT_TRUE(contains(r32, "<td class=\"f\">0–1 ✗<small>Japan</small></td>"));
    EXPECT_TRUE(contains(r16, "<div class=\"text-muted\">75</div>"));  // the open feeding match
    EXPECT_FALSE(contains(html, "id=\"ko-qf\""));

    // Round and running knock-out totals; rows by round total, then name.
    const long long r32_pts = pts.at("r32"), r16_pts = pts.at("r16");
    const auto totals = [](long long day, long long total) {
        return "<td class=\"t\">" + std::to_string(day) + "</td><td class=\"t\">" + std::to_string(total) + "</td></tr>";
    };
    // Nothing comes before this round among the knock-out matches, so round points and running
    // total are equal.
    EXPECT_TRUE(contains(r32, totals(r32_pts, r32_pts)));  // Anna and Bram, 73 each
    EXPECT_TRUE(contains(r16, "<td class=\"ov-sticky\">Anna</td>"));
    EXPECT_TRUE(contains(r16, totals(r16_pts, r32_pts + r16_pts)));
    EXPECT_TRUE(contains(r16, "<td class=\"z\">0</td><td class=\"t\">" + std::to_string(r32_pts) + "</td>"));  // Bram: nothing this round, 73 before
    // The brackets around each name make it match a whole cell, not a name inside other text.
    EXPECT_LT(r16.find(">Anna<"), r16.find(">Bram<"));
    EXPECT_LT(r16.find(">Bram<"), r16.find(">Cees<"));
}

// The page takes everyone's predictions from the server's kept pool state; for every viewer it is
// what a server reading them afresh shows: before and after a change, with a stage still secret.
TEST(Overview, KeptPredictionsShowWhatAFreshReadShows) {
    TempDb tdb;
    clock::set_now(clock::make(2026, 6, 11, 22));  // between the deadlines: knock-out picks secret
    storage::save_setting_val("hide_preds_until_deadline", "1");
    const long long anna = add_participant("Anna", "a@x.nl"), bram = add_participant("Bram", "b@x.nl");
    const long long cas = add_participant("Cas", "c@x.nl");
    set_result("A", 0, 1, 0);
    set_pred(anna, "A", 0, 7, 3);
    set_pred(bram, "A", 0, 1, 0);
    set_ko_result(73, "Zuid-Korea", 1, 0);
    // 6–5 is the marker of this test: no result and no other prediction has that score, so finding
    // it in a page means that Anna's knock-out pick is shown.
    set_ko_pred(anna, 73, "Zuid-Korea", 6, 5);
    set_ko_pred(cas, 73, "Zuid-Korea", 2, 0);

    // This one application lives through the whole test and so carries its kept state from step to
    // step, while each comparison below builds a new one with nothing kept.
    App kept;
    const auto same_for_every_viewer = [&](const std::string& when, bool ko_secret) {
        // Viewer 0 is a visitor, 1 and 2 are participants, and 3 is Cas signed in as
        // administrator. Both applications get the same viewer, because the pages differ per
        // viewer.
        const auto sign_in = [&](App& app, int viewer) {
            if (viewer == 0) app.set_cookie("");
            else if (viewer == 1) app.sign_in_as(anna, "Anna");
            else if (viewer == 2) app.sign_in_as(bram, "Bram");
            else app.sign_in_as(cas, "Cas", true);
        };
        for (int viewer = 0; viewer < 4; ++viewer) {
            App fresh;
            sign_in(kept, viewer);
            sign_in(fresh, viewer);
            kept.get("/voorspellingen/overzicht?dag=alles");  // the second request finds the tables kept
            const auto page = kept.get("/voorspellingen/overzicht?dag=alles");
            // An ASSERT inside a lambda leaves the lambda and not the test, so the later steps
            // still run after a failure here.
            ASSERT_EQ(page.status, 200);
            EXPECT_EQ(page.body, fresh.get("/voorspellingen/overzicht?dag=alles").body) << when << ", viewer " << viewer;
            // While it is secret only Anna herself and the administrator see her knock-out pick.
            EXPECT_EQ(contains(page.body, "6–5"), !ko_secret || viewer == 1 || viewer == 3) << when << ", viewer " << viewer;
        }
    };
    same_for_every_viewer("as first read", true);
    set_ko_pred(anna, 73, "Zuid-Korea", 5, 4);
    set_pred(bram, "A", 0, 3, 3);
    const long long dirk = add_participant("Dirk", "d@x.nl");
    set_pred(dirk, "A", 0, 1, 0);
    // This request makes the long-lived application build its tables with the interim 5–4 pick.
    // The change back to 6–5 must then replace them in turn, so the comparison that follows covers
    // two rebuilds.
    EXPECT_TRUE(contains(kept.get("/voorspellingen/overzicht?dag=alles").body, "<td>Dirk</td>"));
    set_ko_pred(anna, 73, "Zuid-Korea", 6, 5);
    same_for_every_viewer("after changes", true);
    // Only the clock moves here and no row changes, so the secret pick has to appear through the
    // passing of the deadline alone, without a write to announce it.
    clock::set_now(clock::make(2026, 7, 1, 12));
    same_for_every_viewer("after both deadlines", false);
}

}  // namespace
