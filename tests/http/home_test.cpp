// The home page: schedule, teaser and own status through the tournament, and the standings snapshot.
#include <gtest/gtest.h>

#include <functional>
#include <regex>

#include "storage/settings.hpp"
#include "support/app.hpp"
#include "support/decode.hpp"
#include "support/fill.hpp"
#include "tournament/tournament.hpp"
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

// Gives a participant a complete set: twelve groups of six matches make 72, and matches 73 to 103
// make 31. Every group score is 1–0 and every knock-out winner is Mexico, because the callers need
// only completeness and not a believable bracket.
void fill_all_preds(long long pid) {
    for (const char* g : {"A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L"})
        for (int i = 0; i < 6; ++i) set_pred_unranked(pid, g, i, 1, 0);
    for (int mid = 73; mid <= 103; ++mid)
        exec("INSERT INTO ko_preds (participant_id, match_id, home_goals, away_goals, winner) VALUES (" + std::to_string(pid) +
             ", " + std::to_string(mid) + ", 1, 0, 'Mexico')");
}

// Returns what the first capture group held for each match, in page order, so callers can compare
// whole lists including their order. A pattern must capture the wanted text first and use (?:...)
// for other grouping.
std::vector<std::string> all(const std::string& html, const std::string& pattern) {
    std::vector<std::string> out;
    // A named variable, because the iterators keep a pointer to the expression and it must live
    // through the whole loop.
    const std::regex re(pattern);
    for (auto it = std::sregex_iterator(html.begin(), html.end(), re); it != std::sregex_iterator(); ++it) out.push_back((*it)[1]);
    return out;
}

// An absent title gives an empty string, so a comparison fails with a readable difference instead
// of reading past the end of an empty list.
std::string title_of(const std::string& html) {
    const auto t = all(html, R"re(<span id="schedule-title">(.*?)</span>)re");
    return t.empty() ? "" : t[0];
}

// The movement cell of a participant's row in the standings excerpt.
std::string move_of(const std::string& html, long long pid) {
    // The dot does not match line ends, so [\s\S]*? is used to cross them. It is lazy and stops at
    // the first movement cell after the participant's link, which is the one in the same row.
    const auto m = all(html, R"re(href="/deelnemer/)re" + std::to_string(pid) + R"re(">[\s\S]*?<td class="kp-move">(.*?)</td>)re");
    // A text no cell holds, so a participant missing from the excerpt is not mistaken for one
    // without movement.
    return m.empty() ? "(no row)" : m[0];
}

// The movement cell for an unchanged place, and also for cases where there is nothing to compare
// with.
const std::string STILL = R"(<span class="kp-still">·</span>)";

// ---- the clock moments ----

struct HomeMoment {
    const char* name;
    clock::LocalTime now;
    // Group, match index within the group, home goals, away goals.
    std::vector<std::tuple<std::string, int, int, int>> results;
    std::string title;
    // Block headings in page order. An empty list also means that the page must say no matches are
    // planned.
    std::vector<std::string> labels;
    // An empty list means the badges are not checked, not that there are none.
    std::vector<std::string> badges;
    // Whether the predictions teaser is on the page. In these cases it appears when the day shown
    // as today, or the recent dates, have results.
    bool teaser;
    std::string status;  // a text only the expected form of the own status card holds
};

// Walks the page through the tournament, a new database and clock for each moment. One second
// after 20:00 on 11 June the status card changes from days left to the position, while the
// schedule stays the same. On 14 June one of four matches is played, giving 1 gespeeld and 3 nog
// te spelen; with none played it is 4 wedstrijden. On 29 June the result of 11 June drops out,
// because only the last three dates with results are listed.
TEST(HomeSchedule, ClockMoments) {
    const HomeMoment moments[] = {
        {"10 June: one day to go, first three dates with year", clock::make(2026, 6, 10, 12), {},
         R"(📅 Wedstrijdschema <small class="kp-sub">start over 1 dag</small>)",
         {"📅 Thu 11 Jun 2026", "📅 Fri 12 Jun 2026", "📅 Sat 13 Jun 2026"}, {}, false, "1 dag voor deadline"},
        {"11 June before 20:00: today without results", clock::make(2026, 6, 11, 10), {},
         "📅 Vandaag gespeeld", {"📌 Vandaag", "Fri 12 Jun", "Sat 13 Jun"}, {"1 wedstrijden"}, false, "0 dagen voor deadline"},
        {"11 June after 20:00: started", clock::make(2026, 6, 11, 20, 0, 1), {},
         "📅 Vandaag gespeeld", {"📌 Vandaag", "Fri 12 Jun", "Sat 13 Jun"}, {"1 wedstrijden"}, false, "positie"},
        {"match day with results yesterday and today", clock::make(2026, 6, 14, 12), {{"D", 0, 1, 0}, {"C", 0, 2, 2}},
         "📅 Vandaag gespeeld", {"Gisteren", "📌 Vandaag", "Mon 15 Jun", "Tue 16 Jun"},
         {"1 gespeeld", "1 gespeeld", "3 nog te spelen"}, true, "positie"},
        {"match day without results today: no teaser", clock::make(2026, 6, 14, 12), {{"D", 0, 1, 0}},
         "📅 Vandaag gespeeld", {"Gisteren", "📌 Vandaag", "Mon 15 Jun", "Tue 16 Jun"}, {"1 gespeeld", "4 wedstrijden"},
         false, "positie"},
        {"29 June: the last three played dates", clock::make(2026, 6, 29, 9),
         {{"A", 0, 1, 0}, {"K", 4, 0, 0}, {"K", 5, 1, 1}, {"L", 4, 2, 0}, {"D", 4, 3, 3}},
         "📅 Recente uitslagen", {"✅ Fri 26 Jun", "✅ Sat 27 Jun", "✅ Sun 28 Jun"},
         {"1 gespeeld", "1 gespeeld", "2 gespeeld"}, true, "positie"},
        {"after the final without any result", clock::make(2026, 7, 20, 12), {}, "📅 Recente uitslagen", {}, {}, false,
         "positie"},
    };
    for (const auto& m : moments) {
        SCOPED_TRACE(m.name);
        // A database per moment, so the results of one do not count in the next.
        TempDb tdb;
        clock::set_now(m.now);
        for (const auto& [g, i, h, a] : m.results) set_result_unranked(g, i, h, a);
        const long long anna = add_participant("Anna", "anna@example.com");
        // One prediction leaves Anna incomplete, so before the deadline she gets the form of the
        // card that counts the days.
        set_pred_unranked(anna, "A", 0, 1, 0);
        App app;
        app.sign_in_as(anna, "Anna");
        const auto res = app.get("/");
        // The checks below read the page's contents, so another answer ends the test here.
        ASSERT_EQ(res.status, 200);
        EXPECT_EQ(title_of(res.body), m.title);
        // Compares the whole list, so a missing, extra or misplaced block fails.
        EXPECT_EQ(all(res.body, R"re(<span class="kp-block-label">(.*?)</span>)re"), m.labels);
        EXPECT_EQ(contains(res.body, "Geen wedstrijden gepland."), m.labels.empty());
        if (!m.badges.empty()) {
            // Scores sit in badges of the same classes, such as 3–1. Asking for a number followed
            // by one of three wordings keeps them out of the list.
            EXPECT_EQ(all(res.body, R"re(<span class="badge text-bg-(?:success|secondary|warning)">(\d+ (?:gespeeld|nog te spelen|wedstrijden))</span>)re"),
                      m.badges);
        }
        EXPECT_EQ(contains(res.body, "🎯 Voorspellingen deelnemers"), m.teaser);
        EXPECT_TRUE(contains(res.body, m.status)) << m.status;
    }
}

// The three forms a match row can take: a score, a result whose goals are unknown, and a kick-off
// time while there is no result.
TEST(HomeSchedule, MatchRowsShowResultsUnknownScoresAndKickOffTimes) {
    TempDb tdb;
    clock::set_now(clock::make(2026, 6, 13, 12));
    set_result_unranked("A", 1, 3, 1);                                           // 12 June, yesterday
    // The row exists but its goals are null. The page shows ?–? and still counts the match as
    // played, which is why the day's badge below says 2.
    exec("INSERT INTO match_results (grp, match_idx) VALUES ('B', 0)");  // stored without goals
    const auto html = App().get("/").body;
    EXPECT_TRUE(contains(html, R"(<span class="badge text-bg-success">3–1</span>)"));
    EXPECT_TRUE(contains(html, R"(<span class="badge text-bg-secondary">?–?</span>)"));
    EXPECT_TRUE(contains(html, R"(<small class="text-muted">21:00</small>)"));  // B 1 today
    EXPECT_TRUE(contains(html, "2 gespeeld"));
}

TEST(HomeTeaser, FirstFourByNameColouredByOutcomeAndTheRest) {
    TempDb tdb;
    clock::set_now(clock::make(2026, 6, 20, 12));
    // 20 June holds five matches: three columns and "+2…".
    const auto day = tournament::schedule_by_date();
    const auto it = std::find_if(day.begin(), day.end(), [](const auto& d) { return d.first == "2026-06-20"; });
    // Checked before use, since dereferencing the end iterator is undefined.
    ASSERT_NE(it, day.end());
    // A reference into day, which therefore has to stay alive for the rest of the test.
    const auto& ms = it->second;
    set_result_unranked(ms[0].grp, ms[0].idx, 2, 1);
    set_result_unranked(ms[1].grp, ms[1].idx, 0, 0);
    std::vector<long long> ids;
    // Added out of alphabetical order, so the order on the page must come from sorting by name.
    // The indices below follow this list: 2 is Anna, 1 is Bram, 4 is Cees.
    for (const char* n : {"eva", "Bram", "Anna", "Dirk", "Cees"}) ids.push_back(add_participant(n, std::string(n) + "@x.nl"));
    // Not approved, so neither listed nor counted: the totals below stay at 5.
    add_participant("Wachter", "w@x.nl", false);
    set_pred_unranked(ids[2], ms[0].grp, ms[0].idx, 2, 1);  // Anna exact
    set_pred_unranked(ids[1], ms[0].grp, ms[0].idx, 3, 0);  // Bram right outcome
    set_pred_unranked(ids[4], ms[0].grp, ms[0].idx, 0, 1);  // Cees wrong
    // The third match, the last one that still gets a column.
    set_pred_unranked(ids[2], ms[2].grp, ms[2].idx, 1, 1);  // no result yet: uncoloured
    const auto html = App().get("/").body;
    // Dirk predicted nothing and still takes the fourth place, so the rows are chosen by name and
    // not by who has predictions. Only eva is left for the line about the others.
    EXPECT_EQ(all(html, R"re(<tr><td>([^<]*)</td><td class="text-center">)re"), (std::vector<std::string>{"Anna", "Bram", "Cees", "Dirk"}));
    // Against the result 2–1: the same score is exact, 3–0 has only the winner right, and 0–1 has
    // the wrong winner.
    EXPECT_TRUE(contains(html, R"(<span class="kp-exact">2–1</span>)"));
    EXPECT_TRUE(contains(html, R"(<span class="kp-tendency">3–0</span>)"));
    EXPECT_TRUE(contains(html, R"(<span class="kp-wrong">0–1</span>)"));
    EXPECT_TRUE(contains(html, R"(<span class="">1–1</span>)"));
    // Five matches less the three columns leaves two.
    EXPECT_TRUE(contains(html, R"(<th class="text-muted">+2…</th>)"));
    EXPECT_TRUE(contains(html, "… en 1 andere deelnemers"));
    EXPECT_TRUE(contains(html, "alle 5 deelnemers, alle 5 gespeelde wedstrijden →"));
    EXPECT_EQ(all(html, R"re(<th class="text-center">([^<]*)</th>)re").size(), 3u);
}

TEST(HomeTeaser, HeadingsCutTheDisplayNamesToFiveCharacters) {
    TempDb tdb;
    // Still 11 June, and with a result stored for the day, which the teaser needs in order to
    // appear.
    clock::set_now(clock::make(2026, 6, 11, 23));
    set_result_unranked("A", 0, 1, 0);  // Mexico - Zuid-Afrika
    add_participant("Anna", "anna@example.com");
    // The cut counts characters and not words: Zuid-Afrika keeps its hyphen and loses the rest.
    EXPECT_TRUE(contains(App().get("/").body, R"(<th class="text-center">Mexic–Zuid-</th>)"));
}

// ---- own status card and the visitor's view ----

TEST(HomeStatus, CompleteBeforeTheDeadlineAndTheStartedForm) {
    // The same complete set of predictions gives two different cards: a confirmation before the
    // deadline, and position and points after it.
    TempDb tdb;
    const long long anna = add_participant("Anna", "anna@example.com");
    fill_all_preds(anna);
    // From 9 June 08:00 to 11 June 20:00 is two and a half days, shown as 2: parts of a day are
    // dropped.
    clock::set_now(clock::make(2026, 6, 9, 8));
    App app;
    app.sign_in_as(anna, "Anna");
    auto html = app.get("/").body;
    EXPECT_TRUE(contains(html, "✅ Jouw voorspellingen zijn compleet!"));
    EXPECT_TRUE(contains(html, "72/72 wedstrijden · 31/31 KO-duels · Deadline over 2 dagen"));
    EXPECT_TRUE(contains(html, R"(href="/deelnemer/)" + std::to_string(anna) + R"(">Bekijk →)"));

    // Past the deadline the card no longer speaks of completeness, even though nothing about the
    // predictions has changed.
    clock::set_now(clock::make(2026, 6, 12, 8));
    // Anna predicted 1–0 for every group match, so this one is exact and earns the 4 points shown
    // below.
    set_result_unranked("A", 0, 1, 0);
    html = app.get("/").body;
    EXPECT_FALSE(contains(html, "compleet"));
    EXPECT_TRUE(contains(html, R"(<div class="kp-big kp-gold-text">#1</div>)"));
    EXPECT_TRUE(contains(html, R"(<div class="kp-big text-success">4</div>)"));
    EXPECT_TRUE(contains(html, ">+723</div>"));  // 71 open matches x 4 + 439 knock-out points
    EXPECT_TRUE(contains(html, "Mijn voorspellingen"));
}

TEST(HomeStatus, IncompleteShowsBothProgressBlocks) {
    TempDb tdb;
    clock::set_now(clock::make(2026, 6, 1, 12));
    const long long anna = add_participant("Anna", "anna@example.com");
    // Draws count as filled in like any other score, giving 6 of the 72.
    for (int i = 0; i < 6; ++i) set_pred_unranked(anna, "A", i, 1, 1);
    App app;
    app.sign_in_as(anna, "Anna");
    const auto html = app.get("/").body;
    // Ten days and eight hours remain until 11 June 20:00, again without the part of a day.
    EXPECT_TRUE(contains(html, "10 dagen voor deadline"));
    // 6 of 72 is 8.33 percent, shown as a whole number.
    EXPECT_TRUE(contains(html, R"(<div class="progress-bar bg-warning" style="width: 8%"></div>)"));
    EXPECT_TRUE(contains(html, "⚠ 6/72"));
    EXPECT_TRUE(contains(html, "⚠ 0/31"));
    EXPECT_TRUE(contains(html, R"(href="/voorspellingen">Invullen →)"));
}

// Three ways to look at the page: as a visitor, as a participant waiting for approval, and,
// through the number of participants, as the pool counts its members.
TEST(HomeStatus, VisitorAndUnapprovedParticipant) {
    TempDb tdb;
    clock::set_now(clock::make(2026, 6, 1, 12));
    add_participant("Anna", "anna@example.com");
    const long long wacht = add_participant("Wachter", "w@example.com", false);
    auto html = App().get("/").body;
    EXPECT_TRUE(contains(html, "Doe mee aan de Kopbalpot!"));
    EXPECT_FALSE(contains(html, "id=\"dashboard-link\""));
    // Two participants are stored, but only the approved one counts.
    EXPECT_TRUE(contains(html, R"(<b id="fact-participants">1</b>)"));

    App app;
    app.sign_in_as(wacht, "Wachter");
    html = app.get("/").body;
    // Someone waiting for approval falls between the two forms: no invitation to join, but no card
    // of their own either. Being signed in is enough for the link to the dashboard.
    EXPECT_FALSE(contains(html, "Doe mee aan de Kopbalpot!"));
    EXPECT_FALSE(contains(html, "id=\"status-card\""));
    EXPECT_FALSE(contains(html, "tr:nth-child("));  // no own row marked
    EXPECT_TRUE(contains(html, "id=\"dashboard-link\""));
}

// A session can outlive its participant. The page then drops the participant from the session
// without a message and answers the same request as for a visitor.
TEST(HomeStatus, StaleSessionIsClearedSilently) {
    TempDb tdb;
    App app;
    // No participant is stored in this database, so the id cannot be found.
    app.sign_in_as(999, "Weg");
    const auto html = app.get("/").body;
    EXPECT_FALSE(app.session().pid);
    EXPECT_TRUE(app.session().flashes.empty());
    EXPECT_TRUE(contains(html, "Doe mee aan de Kopbalpot!"));
}

// ---- standings excerpt ----

TEST(HomeStandings, CollapsedRowsFromRankSeven) {
    // Both sides of the limit: six participants fit in the first table, and the seventh brings the
    // second table and its toggle.
    for (int n : {6, 7}) {
        SCOPED_TRACE(n);
        TempDb tdb;
        clock::set_now(clock::make(2026, 6, 1, 12));
        for (int i = 1; i <= n; ++i) add_participant("P" + std::to_string(i), "p" + std::to_string(i) + "@x.nl");
        const auto html = App().get("/").body;
        EXPECT_EQ(contains(html, R"(id="standings-more")"), n == 7);
        EXPECT_EQ(contains(html, "▼ toon alle 7 deelnemers"), n == 7);
        EXPECT_EQ(contains(html, "▲ inklappen"), n == 7);
        // Everyone has 0 points and there is still a fourth place, so equal scores do not share a
        // rank. The winner has a medal where others have a number.
        EXPECT_EQ(contains(html, "<td>#4</td>"), true);
        EXPECT_TRUE(contains(html, "<td>🥇</td>"));
    }
}

TEST(HomeStandings, EmptyPoolAndOwnRow) {
    TempDb tdb;
    clock::set_now(clock::make(2026, 6, 1, 12));
    // Requested before anyone is added; an empty pool gets a text instead of rows.
    EXPECT_TRUE(contains(App().get("/").body, "Nog geen deelnemers"));
    // A name with markup in it, which must come out escaped in the table.
    const long long anna = add_participant("Anna <b>", "anna@example.com");
    set_pred_unranked(anna, "A", 0, 1, 0);
    App app;
    app.sign_in_as(anna, "Anna");
    const auto html = app.get("/").body;
    // The own row is marked by a style rule that counts rows, so it depends on the position in the
    // table; as the only participant Anna is row 1.
    EXPECT_TRUE(contains(html, "<style>#standings-top tbody>tr:nth-child(1){"));
    EXPECT_TRUE(contains(html, "Anna &lt;b&gt;"));
    // No result is stored, so Anna has no points yet, and her bar still gets a width of 1 percent.
    EXPECT_TRUE(contains(html, R"(<div style="width: 1%"></div>)"));
}

// The excerpt is the same for every viewer; each one's own row is marked by a rule of their own.
TEST(HomeStandings, TheOwnRowInEitherTable) {
    // Eight participants without points are ordered by name, so P1 to P8 take the places 1 to 8.
    // Places 7 and 8 go to the second table, where counting starts again: index 7 is place 8 and
    // thus row 2 there.
    TempDb tdb;
    clock::set_now(clock::make(2026, 6, 1, 12));
    std::vector<long long> ids;
    for (int i = 1; i <= 8; ++i) ids.push_back(add_participant("P" + std::to_string(i), "p" + std::to_string(i) + "@x.nl"));
    const struct {
        size_t index;
        std::string rule;
    } cases[] = {{1, "#standings-top tbody>tr:nth-child(2){"}, {5, "#standings-top tbody>tr:nth-child(6){"},
                 {7, "#standings-more tbody>tr:nth-child(2){"}};
    std::string excerpt;
    for (const auto& c : cases) {
        App app;
        app.sign_in_as(ids[c.index], "P" + std::to_string(c.index + 1));
        const auto html = app.get("/").body;
        const auto start = html.find("<style>#standings-");
        // Without this check a missing rule would make start + 7 wrap around to a wrong position.
        ASSERT_NE(start, std::string::npos);
        // The 7 skips the opening style tag, so the comparison starts at the selector.
        EXPECT_EQ(html.substr(start + 7, c.rule.size()), c.rule);
        // Only the stretch from the first table up to the toggle is compared, as the rule before
        // it differs for each viewer.
        const auto table = html.substr(html.find("id=\"standings-top\""), html.find("kp-toggle") - html.find("id=\"standings-top\""));
        // The first viewer's table is the reference for the others.
        if (excerpt.empty()) excerpt = table;
        EXPECT_EQ(table, excerpt);
    }
}

// ---- the standings snapshot ----

class Snapshot : public ::testing::Test {
protected:
    // Declared first because members are initialised in order: the participants below are written
    // to this database. It is new for each test, and some tests rely on the ids being 1, 2 and 3
    // in this order.
    TempDb tdb;
    long long anna = add_participant("Anna", "anna@example.com");
    long long bram = add_participant("Bram", "bram@example.com");
    long long cees = add_participant("Cees", "cees@example.com");

    void SetUp() override {
        // Anna 4 (exact), Bram 2 (outcome), Cees 0 once A 0 ends 2-1.
        set_pred_unranked(anna, "A", 0, 2, 1);
        set_pred_unranked(bram, "A", 0, 1, 0);
        set_pred_unranked(cees, "A", 0, 0, 3);
        set_result_unranked("A", 0, 2, 1);
    }
    // The fallback tells a setting that was never written from one that is stored empty.
    std::string snapshot() { return storage::get_setting_val("prev_scores", "(absent)"); }
};

// Two seconds before the deadline. The stored order is Cees, Bram, Anna, so reading it would show
// Anna two places up; the dot proves it was not used. The unchanged text proves nothing was
// written either.
TEST_F(Snapshot, BeforeTheDeadlineNeitherReadNorWritten) {
    clock::set_now(clock::make(2026, 6, 11, 19, 59, 58));
    storage::save_setting_val("prev_scores", R"({"3": 9, "2": 5, "1": 0})");
    const auto html = App().get("/").body;
    EXPECT_EQ(move_of(html, anna), STILL);
    EXPECT_EQ(snapshot(), R"({"3": 9, "2": 5, "1": 0})");
}

// Without a snapshot there is nothing to compare with, so nobody moves, and the request stores the
// current standings for the next one.
TEST_F(Snapshot, FirstRequestWritesThenUnchangedShowsNoMovement) {
    clock::set_now(clock::make(2026, 6, 12, 9));
    App app;
    auto html = app.get("/").body;
    for (long long id : {anna, bram, cees}) EXPECT_EQ(move_of(html, id), STILL);
    // The members follow the standings from first to last. The comparison is on the text, so the
    // spaces after colons and commas matter too.
    const std::string want = "{\"" + std::to_string(anna) + "\": 4, \"" + std::to_string(bram) + "\": 2, \"" +
                             std::to_string(cees) + "\": 0}";
    EXPECT_EQ(snapshot(), want);
    html = app.get("/").body;
    for (long long id : {anna, bram, cees}) EXPECT_EQ(move_of(html, id), STILL);
    EXPECT_EQ(snapshot(), want);
}

// The movement is measured against the snapshot, and the request that shows it also replaces it.
// The next request therefore compares the new standings with themselves.
TEST_F(Snapshot, AChangedResultMovesOnceThenNoMore) {
    clock::set_now(clock::make(2026, 6, 12, 9));
    App app;
    // Stores Anna, Bram, Cees as the order to compare with; without it the next request would be
    // the first and show no movement.
    app.get("/");
    // Cees goes from third to first. Anna and Bram are now equal at 0 and stay in name order, each
    // one place down.
    set_result_unranked("A", 0, 0, 3);  // now Cees exact (4), Anna and Bram 0
    auto html = app.get("/").body;
    EXPECT_EQ(move_of(html, cees), R"(<span class="text-success">▲2</span>)");
    EXPECT_EQ(move_of(html, anna), R"(<span class="text-danger">▼1</span>)");
    EXPECT_EQ(move_of(html, bram), R"(<span class="text-danger">▼1</span>)");
    html = app.get("/").body;
    for (long long id : {anna, bram, cees}) EXPECT_EQ(move_of(html, id), STILL);
}

// Counts the writes in the database itself, since rewriting the same text could not be seen from
// the stored value.
TEST_F(Snapshot, WrittenOnlyWhenTheStandingsDifferFromIt) {
    clock::set_now(clock::make(2026, 6, 12, 9));
    exec("CREATE TABLE snapshot_writes (n INTEGER)");
    // Saving a setting may end up as an insert or as an update, so both are counted.
    for (const char* op : {"INSERT", "UPDATE"})
        exec(std::string("CREATE TRIGGER count_snapshot_") + op + " AFTER " + op +
             " ON settings WHEN NEW.key = 'prev_scores' BEGIN INSERT INTO snapshot_writes VALUES (1); END");
    const auto writes = [] { return kp::testing::sql_int("SELECT COUNT(*) FROM snapshot_writes"); };
    App app;
    app.get("/");
    app.get("/");
    // The first request stores the snapshot; the second finds the same standings and leaves it
    // alone.
    EXPECT_EQ(writes(), 1);
    set_result_unranked("A", 0, 0, 3);
    app.get("/");
    app.get("/");
    EXPECT_EQ(writes(), 2);
}

// Aad is not in the snapshot and so has no earlier place to compare with. The places are Anna,
// Bram, Aad, Cees, which pushes Cees from third to fourth.
TEST_F(Snapshot, NewlyApprovedParticipantShowsNoMovement) {
    clock::set_now(clock::make(2026, 6, 12, 9));
    App app;
    app.get("/");
    const long long aad = add_participant("Aad", "aad@example.com");  // 0 points, before Cees by name
    const auto html = app.get("/").body;
    EXPECT_EQ(move_of(html, aad), STILL);
    EXPECT_EQ(move_of(html, cees), R"(<span class="text-danger">▼1</span>)");
}

// With equal scores the earlier places can only be read from the order of the members in the
// stored text.
TEST_F(Snapshot, EqualScoresKeepTheirStoredOrder) {
    clock::set_now(clock::make(2026, 6, 12, 9));
    exec("DELETE FROM match_results");  // everybody 0: the board is Anna, Bram, Cees
    // Stored order Cees, Bram, Anna: a reader that sorted the members by name would see no change.
    storage::save_setting_val("prev_scores", "{\"" + std::to_string(cees) + "\": 0, \"" + std::to_string(bram) +
                                                 "\": 0, \"" + std::to_string(anna) + "\": 0}");
    const auto html = App().get("/").body;
    // Anna was stored third and is now first, Bram is second in both, and Cees went from first to
    // third.
    EXPECT_EQ(move_of(html, anna), R"(<span class="text-success">▲2</span>)");
    EXPECT_EQ(move_of(html, bram), STILL);
    EXPECT_EQ(move_of(html, cees), R"(<span class="text-danger">▼2</span>)");
}

TEST_F(Snapshot, UnreadableSnapshotGivesNoMovementAndIsReplaced) {
    clock::set_now(clock::make(2026, 6, 12, 9));
    // In turn: pairs without braces, plain text, an array, an object whose key is not an id, and
    // an object whose value is not a number. The last two are valid JSON, so parsing alone does
    // not catch them.
    const std::string bad[] = {std::to_string(cees) + ":9," + std::to_string(anna) + ":0", "niet json",
                               "[1, 2]", R"({"x": 1})", R"({"1": "vijf"})"};
    for (const auto& text : bad) {
        SCOPED_TRACE(text);
        // Each round overwrites the good snapshot that the previous request left behind.
        storage::save_setting_val("prev_scores", text);
        const auto html = App().get("/").body;
        for (long long id : {anna, bram, cees}) EXPECT_EQ(move_of(html, id), STILL);
        // The bad text must make way for an object with the real standings, so that the next
        // request has something to compare with again.
        EXPECT_EQ(snapshot().front(), '{');
        EXPECT_TRUE(contains(snapshot(), "\"" + std::to_string(anna) + "\": 4"));
    }
}

// ---- points and prizes ----

TEST(HomeCards, PointsTableAndPrizes) {
    TempDb tdb;
    clock::set_now(clock::make(2026, 6, 1, 12));
    storage::save_setting_val("exact_score", "7");
    // A single point, to get the singular pt next to the plural of the line above.
    storage::save_setting_val("group_4", "1");
    add_participant("Anna", "anna@example.com");
    // Runs before Bram is added, so only Anna has paid.
    exec("UPDATE participants SET paid = 1");
    add_participant("Bram", "bram@example.com");
    auto html = App().get("/").body;
    EXPECT_TRUE(contains(html, "<td>🎯 Juiste scorelijn</td><td class=\"text-end fw-bold\">7 pts</td>"));
    EXPECT_TRUE(contains(html, "<td>4️⃣ Nummer 4 correct</td><td class=\"text-end fw-bold\">1 pt</td>"));
    // This bonus is off by default, and a rule that is off gets no row.
    EXPECT_FALSE(contains(html, "Bonus juiste finalist"));
    // The pot counts both participants, paid or not: 2 x €10 is €20. The first prize is 45% of
    // that, €9, and the consolation prize 5%, €1.
    EXPECT_TRUE(contains(html, "Inleg €10 · 1/2 betaald · <b class=\"text-success\">Pot €20</b>"));
    EXPECT_TRUE(contains(html, "<td>🥇 1e plaats (45%)</td><td class=\"text-end text-success fw-bold\">€9</td>"));
    EXPECT_TRUE(contains(html, "<td>🥄 Troostprijs (5%)</td><td class=\"text-end text-success fw-bold\">€1</td>"));
    storage::save_setting_val("bonus_finalist_enabled", "1");
    html = App().get("/").body;
    EXPECT_TRUE(contains(html, "<td>🎁 Bonus juiste finalist</td><td class=\"text-end fw-bold\">+25 pts</td>"));
    EXPECT_TRUE(contains(html, "<div class=\"col-6 text-end fw-semibold\">11 jun 2026</div>"));
    EXPECT_TRUE(contains(html, "<div class=\"col-6 text-end fw-semibold\">19 jul 2026</div>"));
}

// ---- the parts laid out once ----

// The parts shared between views are kept with the pool's state: after every kind of change the
// page is what a server without kept state shows.
TEST(HomeKept, EveryChangeShowsAsAFreshComputationShowsIt) {
    TempDb tdb;
    clock::set_now(clock::make(2026, 6, 9, 12));
    std::vector<long long> ids;
    for (const char* n : {"Anna", "Bram", "Cees", "Dirk", "Eva", "Fien", "Gijs"}) ids.push_back(add_participant(n, std::string(n) + "@x.nl"));
    App kept, fresh;
    // Without the shared pool state this App computes every page anew, which makes it the measure
    // for the other one.
    fresh.config().deployment.pool = nullptr;
    // The first does nothing and covers the starting page. The others change, one at a time,
    // results, predictions, participants, payments, settings and finally only the clock, which the
    // page must notice without anything being stored.
    const std::function<void()> changes[] = {
        [] {},
        [] { set_result_unranked("A", 0, 2, 1); },
        [&] { set_pred_unranked(ids[0], "A", 0, 2, 1); },
        [&] { set_pred_unranked(ids[6], "A", 0, 2, 1); },
        [] { add_participant("Aad", "aad@x.nl"); },
        [] { exec("UPDATE participants SET paid = 1"); },
        [] { storage::save_setting_val("exact_score", "7"); },
        [] { clock::set_now(clock::make(2026, 6, 10, 12)); },
    };
    std::string before;
    for (size_t i = 0; i < std::size(changes); ++i) {
        SCOPED_TRACE(i);
        changes[i]();
        // Asked twice: the first request may still lay out the parts after the change, so the
        // compared page is one that can come from kept state.
        kept.get("/");
        const auto page = kept.get("/").body;
        EXPECT_EQ(page, fresh.get("/").body);
        // Each change must be visible on the page; otherwise equal pages would not prove that
        // outdated parts were replaced.
        EXPECT_NE(page, before);
        before = page;
    }
}

// ---- the answer ----

// The home page and the overview carry tables laid out once, joined into each answer: in gzip as
// compressed blocks, else as text; every coding decodes to the same page.
TEST(SharedFragments, EveryCodingDecodesToTheSamePage) {
    // Thirty participants with complete predictions make the tables large, and the signed-in
    // viewer adds parts of their own around the shared ones.
    TempDb tdb;
    clock::set_now(clock::make(2026, 6, 14, 12));
    std::vector<long long> ids;
    for (int i = 0; i < 30; ++i) ids.push_back(add_participant("Deelnemer " + std::to_string(i), "d" + std::to_string(i) + "@x.nl"));
    for (size_t i = 0; i < ids.size(); ++i) fill_all_preds(ids[i]);
    set_result_unranked("A", 0, 2, 1);
    set_result_unranked("A", 1, 0, 0);
    App app;
    app.sign_in_as(ids[3], "Deelnemer 3");
    const auto get = [&](const std::string& path, const char* accept, const std::string& dag) {
        web::Request req;
        req.method = "GET";
        req.path = path;
        if (!dag.empty()) req.query.emplace("dag", dag);
        // A null accept leaves the header out, which is not the same as asking for identity.
        if (accept) req.headers.emplace_back("Accept-Encoding", accept);
        return app.run(req);
    };
    // Gzip wins when it and br are accepted equally; br is chosen once gzip has the lower weight.
    // With identity no Content-Encoding is expected.
    const struct {
        const char* accept;
        const char* coding;
    } codings[] = {{"gzip, deflate, br", "gzip"}, {"br;q=1, gzip;q=0.9", "br"}, {"gzip", "gzip"}, {"identity", ""}};
    for (const auto& [path, dag] : {std::pair<std::string, std::string>{"/", ""}, {"/voorspellingen/overzicht", ""},
                                    {"/voorspellingen/overzicht", "alles"}}) {
        // The answer without an Accept-Encoding header is the page that each decoded answer must
        // equal.
        const auto plain = get(path, nullptr, dag);
        ASSERT_EQ(plain.status, 200);
        // The closing tag shows that the page used as reference is complete.
        ASSERT_TRUE(contains(plain.body, "</html>"));
        for (const auto& c : codings) {
            SCOPED_TRACE(path + "?dag=" + dag + ", " + c.accept);
            const auto res = get(path, c.accept, dag);
            EXPECT_EQ(App::header(res, "Content-Encoding"), c.coding);
            const std::string body = std::string(c.coding) == "gzip" ? kp::testing::gzip_decoded(res.body)
                                     : std::string(c.coding) == "br" ? kp::testing::brotli_decoded(res.body)
                                                                      : res.body;
            // A plain comparison inside EXPECT_TRUE, because EXPECT_EQ would print both whole
            // pages on a difference.
            EXPECT_TRUE(body == plain.body);
        }
    }
}

}  // namespace
