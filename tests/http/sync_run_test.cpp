// The synchronisation run against the loopback services: which days it reads from which source,
// what it stores and leaves alone, and its report line.
#include <gtest/gtest.h>

#include <algorithm>

#include "storage/secrets.hpp"
#include "storage/settings.hpp"
#include "support/fake_feeds.hpp"
#include "support/fill.hpp"
#include "sync/run.hpp"
#include "tournament/tournament.hpp"
#include "util/clock.hpp"
#include "util/timefmt.hpp"

namespace {

using namespace kp;
using nlohmann::json;
using kp::testing::FakeFeeds;

// A scripted answer for FakeFeeds: an error status with a body that is not JSON either.
const json FAIL_500 = {{"status", 500}, {"body", "Internal Server Error"}};

// Noon exactly, so that the stored last_sync can be compared to the second.
void today(int month, int day) { clock::freeze(clock::make(2026, month, day, 12, 0, 0)); }

// Both ends are included, and the result is empty when first lies after last. The arguments have
// dashes and the results have none, the form in which ESPN is asked: "2026-06-11" to "2026-06-13"
// gives 20260611, 20260612, 20260613.
std::vector<std::string> days_between(const std::string& first, const std::string& last) {
    std::vector<std::string> out;
    // Dates written as year-month-day with fixed widths sort as text in the same order as in time,
    // so comparing strings ends the loop correctly, across the month boundary too.
    for (auto t = timefmt::parse_date(first); timefmt::date(t) <= last; t += std::chrono::hours(24)) {
        std::string d = timefmt::date(t);
        std::erase(d, '-');
        out.push_back(d);
    }
    return out;
}

// Every group decided in draw order: the earlier-drawn team wins each match 1-0.
void store_draw_order_results() {
    // The first-drawn team of each group wins three matches, the next two, then one, then none: 9,
    // 6, 3 and 0 points. No group has a tie, so each ranking equals the draw order.
    std::vector<storage::ScoreRow> rows;
    for (const auto& [grp, matches] : tournament::GROUP_MATCHES) {
        const auto& teams = tournament::GROUPS.at(grp);
        const auto pos = [&](const std::string& t) { return std::find(teams.begin(), teams.end(), t) - teams.begin(); };
        for (int i = 0; i < 6; ++i) {
            // Home and away in the schedule do not follow the draw. If the home team was drawn
            // third and the away team first, the row becomes 0-1, so the earlier team still wins.
            const bool home_first = pos(matches[i].home) < pos(matches[i].away);
            rows.push_back({grp, i, home_first ? 1 : 0, home_first ? 0 : 1});
        }
    }
    // All scores are stored first and the groups ranked once afterwards, on the same connection.
    // The ranking is made from stored results, so the order cannot be turned round.
    auto db = storage::get_db();
    storage::store_match_results(db, rows);
    storage::rerank_group_results(db);
}

// A missing group and a missing match both give nullopt, which is unequal to any Score. An
// expectation on an absent result therefore fails with a message and does not throw.
std::optional<Score> result(const std::string& grp, int idx) {
    const auto all = storage::get_match_results();
    const auto g = all.find(grp);
    if (g == all.end() || !g->second.count(idx)) return std::nullopt;
    return g->second.at(idx);
}

// GoogleTest builds a new fixture for each test, so each one starts with its own temporary
// database and no settings or results carry over.
class SyncRun : public ::testing::Test {
protected:
    kp::testing::TempDb db;
};

// Even a run that reads nothing leaves its time and report in the settings, so the administrator
// can see that it ran. The empty request list shows that the date is checked before any service is
// contacted.
TEST_F(SyncRun, BeforeTheStartReadsNothingAndSaysSo) {
    today(6, 10);
    FakeFeeds fake;
    const auto outcome = sync::run_sync(fake.feeds());
    EXPECT_EQ(outcome.count, 0);
    EXPECT_EQ(outcome.report, "WK 2026 is nog niet begonnen (start 11 juni 2026).");
    EXPECT_EQ(storage::get_setting_val("last_sync_result"), outcome.report);
    EXPECT_EQ(storage::get_setting_val("last_sync"), "2026-06-10T12:00:00");
    EXPECT_TRUE(fake.requests().empty());
}

// On 11 June the range of days holds only that day, so exactly one request is expected. The stored
// file covers two groups, and only those get a ranking.
TEST_F(SyncRun, OnTheFirstDayStoresThatDayAndRanksItsGroups) {
    today(6, 11);
    // The script maps a service to its days and each day to an answer. An answer can be a file,
    // inline JSON, a raw body or just a status.
    FakeFeeds fake(json{{"espn", {{"20260611", {{"file", "espn_group_day.json"}}}}}});
    const auto outcome = sync::run_sync(fake.feeds());
    EXPECT_EQ(outcome.report, "4 uitslagen bijgewerkt via ESPN.");
    EXPECT_EQ(fake.asked("espn"), std::vector<std::string>{"20260611"});
    EXPECT_EQ(result("A", 0), (Score{2, 0}));
    EXPECT_EQ(result("F", 1), (Score{3, 1}));
    EXPECT_EQ(storage::get_match_results().size(), 2u);  // groups A and F only
    const auto rankings = storage::get_group_results();
    EXPECT_EQ(rankings.size(), 2u);
    EXPECT_EQ(rankings.at("A").front(), "Mexico");
    EXPECT_EQ(storage::get_setting_val("last_sync"), "2026-06-11T12:00:00");
    EXPECT_TRUE(storage::get_ko_results().empty());
}

// One row of the table below: the saved settings, what each service would answer, and the requests
// and report that must come out.
struct Fallback {
    const char* name;
    const char* preferred;
    const char* key;
    json espn, apifootball;
    std::vector<std::string> asked;  // "espn" / "apifootball" in request order
    const char* report;
};
// GoogleTest finds this overload by its name and prints the case name in failure messages in place
// of a dump of the struct.
void PrintTo(const Fallback& c, std::ostream* os) { *os << c.name; }


// Takes the temporary database from SyncRun and adds the parameter, so the plain tests and the
// table share one setup.
class SourceFallback : public SyncRun, public ::testing::WithParamInterface<Fallback> {};

// Both services have an answer ready in each case, so the recorded requests show which were really
// contacted and in which order. The report alone would not reveal an unneeded request.
TEST_P(SourceFallback, TriesTheSourcesInOrder) {
    const Fallback& c = GetParam();
    today(6, 11);
    storage::save_setting_val("sync_source", c.preferred);
    storage::save_secret_setting("apifootball_api_key", c.key);
    storage::save_setting_val("apifootball_league_id", "7");
    // ESPN's day is written without dashes and API-Football's with them; a wrongly formatted
    // request would miss its scripted answer.
    FakeFeeds fake(json{{"espn", {{"20260611", c.espn}}}, {"apifootball", {{"2026-06-11", c.apifootball}}}});
    EXPECT_EQ(sync::run_sync(fake.feeds()).report, c.report);
    std::vector<std::string> asked;
    for (const auto& r : fake.requests()) {
        asked.push_back(r["service"]);
        if (r["service"] == "apifootball") {
            // The key was saved through save_secret_setting, so this checks that the run reads it
            // back in readable form before sending it.
            EXPECT_EQ(r["key"], c.key);  // the plain key, not its stored form
            EXPECT_EQ(r["query"]["league"], "7");
        }
    }
    EXPECT_EQ(asked, c.asked);
}

const json ESPN_DAY = {{"file", "espn_group_day.json"}};
const json AF_DAY = {{"file", "apifootball_fixtures_day.json"}};
// A valid answer without any match. It has to count as success: a quiet day is no reason to ask
// the other service.
const json EMPTY_DAY = {{"json", {{"events", json::array()}}}};

// A source is left for the next only when it fails, by an error status or by refusing the key.
// Finding nothing finished is an answer. When both fail, the report names the error of the last
// one tried. A source name the program does not know leads to no request at all and a failed day.
// The lambda turns each case's name into the test name, so names must be unique and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    SyncRun, SourceFallback,
    ::testing::Values(
        Fallback{"EspnWithNothingFinishedStillAnswersTheDay", "espn", "k3y", EMPTY_DAY, AF_DAY, {"espn"},
                 "0 uitslagen bijgewerkt via ESPN."},
        Fallback{"EspnFailingFallsBackToApiFootball", "espn", "k3y", FAIL_500, AF_DAY, {"espn", "apifootball"},
                 "4 uitslagen bijgewerkt via API-Football."},
        Fallback{"ApiFootballPreferred", "apifootball", "k3y", ESPN_DAY, AF_DAY, {"apifootball"},
                 "4 uitslagen bijgewerkt via API-Football."},
        Fallback{"ApiFootballWithoutKeyIsNeverTried", "apifootball", "", ESPN_DAY, AF_DAY, {"espn"},
                 "4 uitslagen bijgewerkt via ESPN."},
        Fallback{"ApiFootballRefusingTheKeyFallsBackToEspn", "apifootball", "wrong", ESPN_DAY,
                 {{"file", "apifootball_bad_key.json"}}, {"apifootball", "espn"}, "4 uitslagen bijgewerkt via ESPN."},
        Fallback{"BothFailing", "espn", "k3y", FAIL_500, FAIL_500, {"espn", "apifootball"},
                 "0 uitslagen bijgewerkt. 1 fout(en): Grp 2026-06-11: Alle bronnen mislukt: apifootball: HTTP-status 500"},
        Fallback{"AnUnknownSourceTriesNone", "kicker", "k3y", ESPN_DAY, AF_DAY, {},
                 "0 uitslagen bijgewerkt. 1 fout(en): Grp 2026-06-11: Alle bronnen mislukt: "}),
    [](const auto& info) { return std::string(info.param.name); });

// Four days are read and three fail, each in another way: a server error, a body that is not JSON,
// and a 404. Failure is handled per day, so the 12th still delivers its four results.
TEST_F(SyncRun, FailingDaysAreCountedAndTheFirstTwoNamedWhileTheOthersStillCount) {
    today(6, 14);
    kp::testing::set_result("C", 0, 4, 4);  // the failing days must leave this alone
    FakeFeeds fake(json{{"espn", {{"20260611", FAIL_500},
                                  {"20260612", {{"file", "espn_group_day.json"}}},
                                  {"20260613", {{"body", "<html>"}}},
                                  {"20260614", {{"status", 404}}}}}});
    const auto outcome = sync::run_sync(fake.feeds());
    EXPECT_EQ(outcome.count, 4);
    // All three errors are counted but only the 11th and the 13th are spelled out; the 14th shows
    // up in the number alone. With errors present, the first sentence no longer says which service
    // was used.
    EXPECT_EQ(outcome.report,
              "4 uitslagen bijgewerkt. 3 fout(en): Grp 2026-06-11: Alle bronnen mislukt: espn: HTTP-status 500; "
              "Grp 2026-06-13: Alle bronnen mislukt: espn: antwoord is geen JSON");
    EXPECT_EQ(storage::get_setting_val("last_sync_result"), outcome.report);
    EXPECT_EQ(result("C", 0), (Score{4, 4}));
    EXPECT_EQ(result("A", 0), (Score{2, 0}));
    EXPECT_EQ(storage::get_group_results().count("C"), 1u);
}

// Entries by hand have no protection against a later run: 5-5 gives way to the service's 2-0.
TEST_F(SyncRun, AResultEnteredByHandIsReplacedByWhatTheServiceReports) {
    today(6, 11);
    kp::testing::set_result("A", 0, 5, 5);
    FakeFeeds fake(json{{"espn", {{"20260611", {{"file", "espn_group_day.json"}}}}}});
    sync::run_sync(fake.feeds());
    EXPECT_EQ(result("A", 0), (Score{2, 0}));
}

// A bad score costs one match and not the day: 999 is refused and reported, while the second match
// of the same answer is stored.
TEST_F(SyncRun, GoalsOutOfRangeLeaveTheirMatchAsItWasWithAReportLineAndTheDayGoesOn) {
    today(6, 11);
    kp::testing::set_result("A", 0, 2, 0);
    // Builds a finished match in ESPN's shape. The away side always scores "1"; the home goals are
    // passed as JSON so that a number (999) and a string ("1") both go through the reader.
    const auto event = [](const char* home, const char* away, const json& home_goals) {
        return json{{"competitions",
                     {{{"status", {{"type", {{"completed", true}}}}},
                       {"competitors", {{{"homeAway", "home"}, {"team", {{"displayName", home}}}, {"score", home_goals}},
                                        {{"homeAway", "away"}, {"team", {{"displayName", away}}}, {"score", "1"}}}}}}}};
    };
    FakeFeeds fake(json{{"espn", {{"20260611", {{"json", {{"events", {event("Mexico", "South Africa", 999),
                                                                        event("South Korea", "Czechia", "1")}}}}}}}}});
    const auto outcome = sync::run_sync(fake.feeds());
    EXPECT_EQ(outcome.report,
              "1 uitslagen bijgewerkt. 1 fout(en): Grp 2026-06-11: Mexico–Zuid-Afrika overgeslagen: 999–1 valt buiten 0 tot "
              "30 doelpunten");
    // The refused match keeps the 2-0 that was stored before the run.
    EXPECT_EQ(result("A", 0), (Score{2, 0}));
    EXPECT_EQ(result("A", 1), (Score{1, 1}));
}

// The longest run: all group days, the list of scheduled matches, then all knock-out days up to
// the final, although the clock already stands past it.
TEST_F(SyncRun, AfterTheFinalReadsEveryDayAndStoresOnlyDecidedKnockOutMatches) {
    today(7, 20);
    // Knock-out matches are placed by which teams belong in them, and that follows from the group
    // rankings, so these must exist before the run.
    store_draw_order_results();
    // A pick made beforehand. The scheduled list would put Oostenrijk in match 82, as the next
    // test shows, but here it has to stay in 81 and must not appear twice.
    storage::write_best3("best3_picks", {{81, "Oostenrijk"}});
    // The other days have no scripted answer. They still appear among the requests, and the report
    // without errors shows that they count as days with nothing to store.
    FakeFeeds fake(json{{"espn", {{"20260629-20260705", {{"file", "espn_upcoming_r32.json"}}},
                                  {"20260628", {{"file", "espn_ko_20260628.json"}}},
                                  {"20260704", {{"file", "espn_ko_20260704.json"}}}}}});
    const auto outcome = sync::run_sync(fake.feeds());

    // 18 group days, the scheduled round of 32, then the knock-out days from the services' 28 June.
    std::vector<std::string> expected = days_between("2026-06-11", "2026-06-28");
    // 28 June is asked twice, as the last group day and as the first knock-out day. In all that
    // makes 18 + 1 + 22 = 41 requests.
    expected.push_back("20260629-20260705");
    for (const auto& d : days_between("2026-06-28", "2026-07-19")) expected.push_back(d);
    EXPECT_EQ(fake.asked("espn"), expected);

    const KoMap ko = storage::get_ko_results();
    // The fields are the two goals, the shoot-out winner and the winner. Only match 73 ended
    // level, so only there is the third one filled. Comparing the whole map also catches any match
    // stored too many.
    const KoMap want{
        {73, {1, 1, "Bosnie & Herzegovina", "Bosnie & Herzegovina"}},
        {74, {2, 0, "", "Duitsland"}},
        {75, {1, 2, "", "Marokko"}},  // the feed listed Marokko as home: goals kept in slot order
        {82, {3, 1, "", "Belgie"}},
        {89, {0, 2, "", "Marokko"}},  // found once 73 and 75 were stored
    };
    EXPECT_EQ(ko, want);  // 76 ended level without a shoot-out winner: not stored
    EXPECT_EQ(outcome.report, "5 uitslagen bijgewerkt via ESPN.");
    // Three slots are filled from the scheduled list and the earlier pick for 81 is kept.
    EXPECT_EQ(storage::read_best3("best3_picks"),
              (Best3Picks{{74, "Zweden"}, {77, "Haiti"}, {80, "Irak"}, {81, "Oostenrijk"}}));
    EXPECT_EQ(storage::get_match_results().at("A").at(0), (Score{1, 0}));  // nothing reported, nothing touched
}

// On 29 June only two knock-out days have come round. One delivers and one fails, which must not
// undo the first.
TEST_F(SyncRun, OnTheFirstKnockOutDayAFailingDayIsReportedAndUnreadablePicksCountAsNone) {
    today(6, 29);
    store_draw_order_results();
    // Broken JSON in the setting must not stop the run. With no readable picks, all four are taken
    // from the scheduled list, Oostenrijk now in 82.
    storage::save_setting_val("best3_picks", "{kapot");
    FakeFeeds fake(json{{"espn", {{"20260629-20260705", {{"file", "espn_upcoming_r32.json"}}},
                                  {"20260628", {{"file", "espn_ko_20260628.json"}}},
                                  {"20260629", FAIL_500}}}});
    const auto outcome = sync::run_sync(fake.feeds());
    const auto asked = fake.asked("espn");
    // Only the last three requests matter here; the group days before them are checked in full in
    // the test above.
    EXPECT_EQ(std::vector<std::string>(asked.end() - 3, asked.end()),
              (std::vector<std::string>{"20260629-20260705", "20260628", "20260629"}));
    // Four results and not five, because match 89 comes from the day file of 4 July, which is not
    // read yet. A knock-out error is marked KO where a group day is marked Grp.
    EXPECT_EQ(outcome.report, "4 uitslagen bijgewerkt. 1 fout(en): KO 2026-06-29: HTTP-status 500");
    EXPECT_EQ(storage::read_best3("best3_picks"),
              (Best3Picks{{74, "Zweden"}, {77, "Haiti"}, {80, "Irak"}, {82, "Oostenrijk"}}));
}

}  // namespace
