// The schedule as iCalendar, the wall screen, the rank charts and the web app manifest.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/app.hpp"
#include "support/fill.hpp"
#include "util/clock.hpp"
#include "util/text.hpp"

namespace {

using namespace kp;
using namespace kp::testing;

// Counts occurrences that do not overlap, since each search resumes just past the last hit. The
// needle must not be empty, or the search would find the same position for ever.
size_t count(const std::string& hay, const std::string& needle) {
    size_t n = 0;
    for (size_t at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + needle.size())) ++n;
    return n;
}

// Compares the header name exactly, including case, and returns the first match.
std::string header(const web::Response& r, const std::string& name) {
    for (const auto& [k, v] : r.headers)
        if (k == name) return v;
    return "";
}

TEST(SchemaIcs, SeventyTwoEventsInFoldedCrlfLinesWithFloatingKickOffs) {
    TempDb tdb;
    App app;
    const auto r = app.get("/schema.ics");
    ASSERT_EQ(r.status, 200);
    EXPECT_EQ(r.content_type, "text/calendar; charset=utf-8");
    EXPECT_TRUE(contains(header(r, "Content-Disposition"), "kopbalpot-schema.ics"));
    const std::string& ics = r.body;
    EXPECT_EQ(count(ics, "BEGIN:VEVENT\r\n"), 72u);
    // Each CRLF holds one line feed, so the two counts are equal only when every line feed follows
    // a carriage return.
    EXPECT_EQ(count(ics, "\n"), count(ics, "\r\n"));  // no bare line feeds
    size_t longest = 0;
    // Walks from one CRLF to the next and skips its two bytes. Lengths are in bytes, not
    // characters, so an "ë" in UTF-8 counts as two; iCalendar sets its limit of 75 in octets as
    // well, the line break not included.
    for (size_t start = 0, end; (end = ics.find("\r\n", start)) != std::string::npos; start = end + 2)
        longest = std::max(longest, end - start);
    EXPECT_LE(longest, 75u);
    // The opening match: floating local time as the table gives it, venue, teams, group.
    EXPECT_TRUE(contains(ics, "UID:wk2026-A0@kopbalpot\r\nDTSTAMP:20260101T000000Z\r\nDTSTART:20260611T210000\r\n"
                              "DURATION:PT2H\r\nSUMMARY:Mexico – Zuid-Afrika\r\nLOCATION:Mexico-Stad\r\n"
                              "DESCRIPTION:WK 2026\\, Groep A\r\n"));
    // A kick-off after midnight belongs to the next date; display names keep their diacritics.
    EXPECT_TRUE(contains(ics, "DTSTART:20260628T013000\r\nDURATION:PT2H\r\nSUMMARY:Colombia – Portugal\r\n"));
    EXPECT_TRUE(contains(ics, "SUMMARY:Brazilië – Marokko\r\n"));
    // A slash goes out as it is, unlike the comma in the description above, which iCalendar text
    // needs escaped with a backslash.
    EXPECT_TRUE(contains(ics, "LOCATION:New York/NJ\r\n"));
    EXPECT_TRUE(text::starts_with(ics, "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:"));
    // "END:VCALENDAR" and its CRLF are 15 bytes, so a hit within the last 15 means that the file
    // ends exactly there.
    EXPECT_TRUE(contains(ics.substr(ics.size() - 15), "END:VCALENDAR\r\n"));
}

TEST(SchemaIcs, LinkedFromTheSchedule) {
    TempDb tdb;
    App app;
    EXPECT_TRUE(contains(app.get("/schema").body, R"(href="/schema.ics")"));
}

// The first two match days: Bram leads after 11 June with an exact score; on 12 June Anna passes
// him with 6 more points and Cees, with one exact score, too.
struct InsightPool {
    long long anna, bram, cees, dirk;
};
// With the default settings an exact score gives 4 points and a right outcome 2. After 11 June
// Bram has 4 and Anna 2; on 12 June Anna adds 4 + 2 and ends at 8, while Cees gets his first 4.
// Tests below count on these totals, so a changed score here changes their expected ranks and
// texts.
InsightPool two_days() {
    InsightPool p{add_participant("Anna", "a@x.nl"), add_participant("Bram", "b@x.nl"), add_participant("<b>Cees</b>", "c@x.nl"),
           add_participant("Dirk", "d@x.nl", /*approved=*/false)};
    set_pred(p.bram, "A", 0, 2, 1);  // exact on 11 June
    set_pred(p.anna, "A", 0, 1, 0);  // outcome on 11 June
    set_pred(p.anna, "A", 1, 0, 3);  // exact on 12 June (04:00)
    set_pred(p.cees, "A", 1, 0, 3);  // exact too
    set_pred(p.anna, "B", 0, 1, 1);  // outcome on 12 June (21:00)
    set_pred(p.dirk, "A", 1, 0, 3);  // not approved: in no list
    set_result("A", 0, 2, 1);
    set_result("A", 1, 0, 3);
    // A draw like Anna's 1–1 but with other goals, so she gets the points for the outcome and not
    // those for an exact score.
    set_result("B", 0, 0, 0);
    return p;
}

TEST(Tv, TodaysMatchesTheTopAndTheHighlightsOfTheLastMatchDay) {
    TempDb tdb;
    // Frozen because the page prints the time and chooses its matches by the date. Results count
    // as soon as they are stored: the match of 21:00 has one although the clock says 09:30.
    clock::freeze(clock::make(2026, 6, 12, 9, 30));
    two_days();
    App app;
    const auto r = app.get("/tv");
    ASSERT_EQ(r.status, 200);
    const std::string& html = r.body;
    EXPECT_FALSE(contains(html, "kp-nav"));  // its own document, without the site's frame
    EXPECT_TRUE(contains(html, R"(<script src="/static/js/tv.js"></script>)"));
    EXPECT_TRUE(contains(html, "Fri 12 Jun 2026"));
    EXPECT_TRUE(contains(html, "09:30"));
    // Today: Zuid-Korea – Tsjechie (04:00, played) and Canada – Bosnië (21:00, played).
    EXPECT_TRUE(contains(html, "📅 Vandaag"));
    EXPECT_TRUE(contains(html, "<span>Zuid-Korea</span><b class=\"kp-tv-score\">0–3</b><span>Tsjechië</span>"));
    // Dirk predicted 0–3 as well; if he were counted, this would be 3.
    EXPECT_TRUE(contains(html, "🎯 2"));  // two approved participants had 0-3
    // Anna 8, then Cees and Bram at 4 with one exact score each: "<" sorts before "B".
    const auto anna = html.find("<span class=\"kp-tv-name\">Anna</span>");
    const auto cees = html.find("&lt;b&gt;Cees&lt;/b&gt;");
    const auto bram = html.find("<span class=\"kp-tv-name\">Bram</span>");
    // The three positions must be known to exist before they are compared: npos is the largest
    // value, so a missing Bram would still pass as coming after Cees.
    ASSERT_NE(anna, std::string::npos);
    ASSERT_NE(cees, std::string::npos);
    ASSERT_NE(bram, std::string::npos);
    EXPECT_LT(anna, cees);
    EXPECT_LT(cees, bram);
    // The name holds markup, so finding it unescaped anywhere would mean that one of the page's
    // blocks prints names raw.
    EXPECT_FALSE(contains(html, "<b>Cees</b>"));
    EXPECT_FALSE(contains(html, "Dirk"));
    EXPECT_TRUE(contains(html, "Fri 12 Jun"));
    // Anna was second to Bram after 11 June, 2 points against 4, and leads with 8 after 12 June.
    EXPECT_TRUE(contains(html, "Grootste stijger</span><br><b>Anna</b> #2 → #1"));
    // Only the points of the last match day: 4 for the exact 0–3 and 2 for the draw, not her total
    // of 8.
    EXPECT_TRUE(contains(html, "Meeste punten</span><br><b>Anna</b> +6"));
    EXPECT_TRUE(contains(html, "<b>Zuid-Korea – Tsjechië 0–3</b><br>Anna, &lt;b&gt;Cees&lt;/b&gt;"));
}

TEST(Tv, BeforeAnyResultAndAfterTheGroupStage) {
    TempDb tdb;
    add_participant("Anna", "a@x.nl");
    App app;
    // No match is played on 1 June, so the screen falls back to the next match day and shows
    // kick-off times where scores would stand.
    clock::freeze(clock::make(2026, 6, 1, 12));
    auto html = app.get("/tv").body;
    EXPECT_TRUE(contains(html, "Volgende speeldag: Thu 11 Jun"));
    EXPECT_TRUE(contains(html, "<span>Mexico</span><b class=\"kp-tv-score\">21:00</b><span>Zuid-Afrika</span>"));
    EXPECT_TRUE(contains(html, "Nog geen uitslagen"));
    // The same app and database with only the clock moved, so the page must read the clock on each
    // request. By 1 July all group matches have been played.
    clock::freeze(clock::make(2026, 7, 1, 12));
    html = app.get("/tv").body;
    EXPECT_TRUE(contains(html, "Geen groepswedstrijden meer."));
}

TEST(RankCharts, OnTheProfileOfApprovedParticipantsAndForTheTopOfStand) {
    TempDb tdb;
    clock::freeze(clock::make(2026, 6, 13, 12));
    App app;
    // Approved, but added before any result exists: a chart needs at least one match day with a
    // result, so neither page draws one.
    const long long early = add_participant("Vroeg", "v@x.nl");
    EXPECT_FALSE(contains(app.get("/deelnemer/" + std::to_string(early)).body, "<svg"));  // no result yet
    EXPECT_FALSE(contains(app.get("/stand").body, "<svg"));

    // Adds four participants beside Vroeg, of whom Dirk is not approved. Vroeg, Anna, Bram and
    // Cees are the four lines expected on the standings page below.
    const InsightPool p = two_days();
    auto html = app.get("/deelnemer/" + std::to_string(p.anna)).body;
    // A profile charts its own participant alone, with one line and one dot for each match day
    // that has a result.
    EXPECT_EQ(count(html, "<polyline"), 1u);
    EXPECT_EQ(count(html, "<circle"), 2u);  // two match days
    EXPECT_TRUE(contains(html, "<title>Anna — na Fri 12 Jun: #1, 8 punten</title>"));
    EXPECT_TRUE(contains(html, ">8 pt</text>"));
    EXPECT_TRUE(contains(html, ">11/6</text>"));
    EXPECT_FALSE(contains(app.get("/deelnemer/" + std::to_string(p.dirk)).body, "<svg"));  // not approved

    html = app.get("/stand").body;
    EXPECT_EQ(count(html, "<polyline"), 4u);  // everyone approved, fewer than ten
    // Cees shares Bram's 4 points and single exact score, so the order by name decides, and his
    // label must be escaped inside the drawing too.
    EXPECT_TRUE(contains(html, "&lt;b&gt;Cees&lt;/b&gt; <b>#2</b>"));
    EXPECT_FALSE(contains(html, "<b>Cees</b>"));
}

TEST(RankCharts, TheTopTenOfALargePoolOnALogarithmicAxis) {
    TempDb tdb;
    clock::freeze(clock::make(2026, 6, 13, 12));
    // The recursive query counts from 1 to 40, which gives forty approved participants with ids 1
    // to 40 in the empty table. The predictions below are derived from those ids.
    exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 40) "
         "INSERT INTO participants (name, email, password_hash, approved) SELECT 'P' || i, 'p' || i || '@x.nl', 'h', 1 FROM n");
    // The remainders spread the scores. With 1–1 as the result, id 1 (1–1) is exact, id 6 (0–0)
    // has the outcome and id 2 (2–0) has nothing. Seven are exact and six have the outcome, so the
    // other 27 stand below place 13 after the first day.
    exec("INSERT INTO match_preds (participant_id, grp, match_idx, home_goals, away_goals) "
         "SELECT id, 'A', 0, id % 3, id % 2 FROM participants");
    // On the second day the last ten climb from far below into the top ten.
    exec("INSERT INTO match_preds (participant_id, grp, match_idx, home_goals, away_goals) "
         "SELECT id, 'A', 1, 0, 3 FROM participants WHERE id > 30");
    set_result("A", 0, 1, 1);
    set_result("A", 1, 0, 3);
    App app;
    const auto html = app.get("/stand").body;
    // Forty are approved, but the chart stops at ten lines. Some of these ten had no points on the
    // first day, so their lines start far down and the axis has to reach beyond the tenth place.
    EXPECT_EQ(count(html, "<polyline"), 10u);
    EXPECT_TRUE(contains(html, "logaritmische schaal"));
    EXPECT_TRUE(contains(html, ">#20</text>"));
}

TEST(WebManifest, NamesThePoolInDutchAndItsIconsAreServed) {
    TempDb tdb;
    App app;
    const auto r = app.get("/manifest.webmanifest");
    ASSERT_EQ(r.status, 200);
    EXPECT_EQ(r.content_type, "application/manifest+json");
    // Parsing throws on invalid JSON and at() throws on a missing key, so either one ends the test
    // as a failure.
    const auto manifest = nlohmann::json::parse(r.body);
    EXPECT_EQ(manifest.at("short_name"), "Kopbalpot");
    EXPECT_EQ(manifest.at("lang"), "nl");
    EXPECT_EQ(manifest.at("start_url"), "/");
    EXPECT_EQ(manifest.at("display"), "standalone");
    std::set<std::string> sizes;
    for (const auto& icon : manifest.at("icons")) {
        // Fetched through the same app by the path the manifest gives, so an icon that is listed
        // but not served is noticed.
        const auto png = app.get(icon.at("src").get<std::string>());
        EXPECT_EQ(png.status, 200) << icon.at("src");
        EXPECT_EQ(png.content_type, "image/png");
        // A PNG file starts with the byte 0x89 followed by the letters "PNG", hence the offset of
        // one.
        EXPECT_EQ(png.body.substr(1, 3), "PNG");
        sizes.insert(icon.at("sizes").get<std::string>());
    }
    // A set, so the order of the icons in the manifest does not matter, but a missing or
    // additional size does.
    EXPECT_EQ(sizes, (std::set<std::string>{"192x192", "512x512"}));
    const auto home = app.get("/").body;
    EXPECT_TRUE(contains(home, R"(<link rel="manifest" href="/manifest.webmanifest">)"));
    EXPECT_TRUE(contains(home, R"(<meta name="theme-color" content="#1a6b3c">)"));
    EXPECT_EQ(app.get(R"(/static/icons/apple-touch-icon.png)").status, 200);
}

}  // namespace
