// The result feed clients against a loopback server that plays both services: what each reader
// takes from an answer, what fails a whole day, and the two connection probes.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "support/fake_feeds.hpp"
#include "support/fill.hpp"
#include "sync/feeds.hpp"
#include "sync/http_get.hpp"
#include "tournament/tournament.hpp"
#include "util/text.hpp"

namespace kp::storage {
// Stands in the namespace of ScoreRow so that argument-dependent lookup finds it when gtest
// compares two vectors of rows. The comparison takes in group, index and both goal counts, so a
// result with home and away swapped is a different row.
bool operator==(const ScoreRow& x, const ScoreRow& y) {
    return x.grp == y.grp && x.idx == y.idx && x.home == y.home && x.away == y.away;
}
// gtest finds this by argument-dependent lookup too. A row for match 0 of group A that ended 2-0
// is printed as "A_0 2-0" in a failed comparison.
void PrintTo(const ScoreRow& r, std::ostream* os) { *os << r.grp << "_" << r.idx << " " << r.home << "-" << r.away; }
}  // namespace kp::storage

namespace kp::sync {
void PrintTo(const KoRow& r, std::ostream* os) {
    *os << r.mid << ": " << r.home_team << " " << r.home_goals << "-" << r.away_goals << " " << r.away_team
        << " pen=" << r.penalty_winner << " flagged=" << r.flagged;
}
}  // namespace kp::sync

namespace {

using namespace kp;
using nlohmann::json;
using kp::testing::FakeFeeds;
using storage::ScoreRow;

// Every group ranked in draw order: the bracket the knock-out fixtures are written for.
RankingMap draw_order() {
    RankingMap r;
    for (const auto& [grp, teams] : tournament::GROUPS) r[grp] = Ranking(teams.begin(), teams.end());
    return r;
}

// Turns the outcome of a call into text that a test can search. Only FeedError is caught: an
// exception of another type passes through and makes gtest fail the test, so a reader that throws
// the wrong type is noticed.
std::string failure_of(const std::function<void()>& call) {
    try {
        call();
    } catch (const sync::FeedError& e) {
        return e.what();
    }
    // Holds none of the texts the tests search for, so a call that unexpectedly succeeds makes the
    // search fail, and where the text is logged it shows why.
    return "(no failure)";
}

// gtest builds a new fixture object for each test, and with it a new TempDb that lives until that
// test ends.
class Feeds : public ::testing::Test {
protected:
    kp::testing::TempDb db;
};

TEST_F(Feeds, EspnGroupDayTakesOnlyFinishedMatchesInTableOrientation) {
    // A scenario maps a service to its request keys, and each key to the answer to give. ESPN days
    // are keyed as 20260611, without dashes, while the reader is called with 2026-06-11.
    FakeFeeds fake(json{{"espn", {{"20260611", {{"file", "espn_group_day.json"}}}}}});
    const auto day = sync::_fetch_espn_day(fake.feeds(), "2026-06-11");
    // Skipped: scheduled, postponed, swapped home and away, unknown team, no competitions, empty score.
    const std::vector<ScoreRow> expected{{"A", 0, 2, 0}, {"A", 1, 1, 1}, {"F", 0, 2, 2}, {"F", 1, 3, 1}};
    EXPECT_EQ(day.rows, expected);
    EXPECT_TRUE(day.skipped.empty()) << "nothing out of range: every skip is silent";
    const auto requests = fake.requests();
    // ASSERT and not EXPECT, because the lines below index the first request and must not run on
    // an empty list.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0]["path"], "/apis/site/v2/sports/soccer/fifa.world/scoreboard");
    EXPECT_EQ(requests[0]["query"], json({{"dates", "20260611"}}));
    // The ESPN request carries no key; the fake records that as null.
    EXPECT_TRUE(requests[0]["key"].is_null());
}

TEST_F(Feeds, ApiFootballDayTakesFinishedFixturesWithTheKeyAndLeague) {
    FakeFeeds fake(json{{"apifootball", {{"2026-06-11", {{"file", "apifootball_fixtures_day.json"}}}}}});
    // The league id holds an ampersand on purpose. Pasted into the address unescaped, it would end
    // the league at 15 and add a second season parameter with the value 1.
    const auto day = sync::_fetch_apifootball_day(fake.feeds(), "2026-06-11", "k3y", "15&season=1");
    // FT, AET and PEN count (a missing goal as 0); not started, running, unknown, swapped and "x" do not.
    const std::vector<ScoreRow> expected{{"A", 0, 2, 0}, {"A", 1, 1, 1}, {"B", 0, 1, 1}, {"B", 1, 0, 2}};
    EXPECT_EQ(day.rows, expected);
    EXPECT_TRUE(day.skipped.empty());
    const auto requests = fake.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0]["path"], "/fixtures");
    // The league id from the settings stays one value, whatever it holds.
    EXPECT_EQ(requests[0]["query"], json({{"date", "2026-06-11"}, {"league", "15&season=1"}, {"season", "2026"}}));
    EXPECT_EQ(requests[0]["key"], "k3y");
}

// One way a day can go wrong. The service picks the reader to call, the response is what the fake
// answers, and the message is a fragment the error text must contain, not the whole text.
struct DayFailure {
    const char* name;
    const char* service;
    json response;
    const char* message;
};
// Without this gtest would print the parameter as raw bytes.
void PrintTo(const DayFailure& c, std::ostream* os) { *os << c.name; }


// Takes the database fixture from Feeds and adds the parameter, so each failure case runs as a
// test of its own.
class DayFailures : public Feeds, public ::testing::WithParamInterface<DayFailure> {};

TEST_P(DayFailures, FailTheWholeDay) {
    const DayFailure& c = GetParam();
    // The two services are asked for the same day in different notations, and the scenario key has
    // to match the one the reader sends.
    const std::string key = std::string(c.service) == "espn" ? "20260611" : "2026-06-11";
    FakeFeeds fake(json{{c.service, {{key, c.response}}}});
    const std::string message = failure_of([&] {
        // The returned day is dropped: only the exception counts here. A reader that gave back an
        // empty day instead would end as "(no failure)".
        if (std::string(c.service) == "espn") sync::_fetch_espn_day(fake.feeds(), "2026-06-11");
        else sync::_fetch_apifootball_day(fake.feeds(), "2026-06-11", "k3y", "1");
    });
    EXPECT_NE(message.find(c.message), std::string::npos) << message;
}

// The bodies of 5 MiB lie above the limit of 4 MiB, once with and once without an announced
// length, so the limit cannot rest on the header alone. The spent quota comes with an empty
// response list, which must not pass for a day without matches. The lambda at the end makes the
// test names, so each name must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Feeds, DayFailures,
    ::testing::Values(
        DayFailure{"EspnHttp500", "espn", {{"status", 500}, {"body", "Internal Server Error"}}, "HTTP-status 500"},
        DayFailure{"EspnNotJson", "espn", {{"body", "<html>Service Unavailable</html>"}}, "antwoord is geen JSON"},
        DayFailure{"EspnJsonArray", "espn", {{"json", json::array()}}, "geen JSON-object"},
        DayFailure{"EspnEventsNotAList", "espn", {{"json", {{"events", {{"a", 1}}}}}}, "'events' is geen lijst"},
        DayFailure{"EspnCompletedWithoutHomeAway", "espn", {{"file", "espn_group_missing_homeaway.json"}}, "homeAway"},
        DayFailure{"EspnHugeBody", "espn", {{"size", 5 * 1024 * 1024}}, "groter dan 4 MiB"},
        DayFailure{"EspnHugeBodyWithoutLength", "espn", {{"size", 5 * 1024 * 1024}, {"nolength", true}}, "groter dan 4 MiB"},
        DayFailure{"EspnRedirectToAnotherHost", "espn", {{"redirect", "http://localhost:{port}/x"}}, "andere host"},
        DayFailure{"ApiFootballHttp500", "apifootball", {{"status", 500}, {"body", "{}"}}, "HTTP-status 500"},
        DayFailure{"ApiFootballNotJson", "apifootball", {{"body", "upstream timeout"}}, "antwoord is geen JSON"},
        DayFailure{"ApiFootballBadKeyAnswersOk", "apifootball", {{"file", "apifootball_bad_key.json"}},
                   "API-Football meldt: Error/Missing application key."},
        DayFailure{"ApiFootballQuotaSpent", "apifootball",
                   {{"json", {{"errors", {{"requests", "You have reached the request limit for the day"}}}, {"response", json::array()}}}},
                   "request limit"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Feeds, RedirectsStayOnTheSameHostSoTheKeyGoesNowhereElse) {
    FakeFeeds fake(json{{"espn", {{"20260611", {{"redirect", "/apis/site/v2/sports/soccer/fifa.world/scoreboard?dates=20260612"}}},
                              {"20260612", {{"file", "espn_group_day.json"}}}}},
                    {"apifootball", {{"2026-06-11", {{"redirect", "http://localhost:{port}/fixtures?date=2026-06-12"}}}}}});
    // The first day answers with nothing but the redirect, so the four rows can only come from the
    // second address.
    EXPECT_EQ(sync::_fetch_espn_day(fake.feeds(), "2026-06-11").rows.size(), 4u);
    EXPECT_NE(failure_of([&] { sync::_fetch_apifootball_day(fake.feeds(), "2026-06-11", "k3y", "1"); }).find("andere host"),
              std::string::npos);
    // A request that had followed the redirect to localhost would be listed here with that name as
    // its host.
    for (const auto& r : fake.requests()) EXPECT_EQ(r["host"], "127.0.0.1:" + std::to_string(fake.port()));
}

TEST_F(Feeds, AServiceThatHangsFailsEachRequestAtItsOwnTimeOut) {
    using namespace std::chrono_literals;
    // The default entry applies whatever key is asked for, so one scenario serves the day readers,
    // the scheduled round and both probes.
    const json hang{{"default", {{"hang", true}}}};
    FakeFeeds fake(json{{"espn", hang}, {"apifootball", hang}});
    // Pairs a request with the time-out that should govern it. The pointer to member lets the loop
    // shorten that one setting, and the outcome brings exceptions, probe messages and empty
    // results down to one searchable text.
    struct Case {
        const char* name;
        std::chrono::milliseconds sync::FeedTimeOuts::*time_out;
        std::function<std::string(const sync::FeedConfig&)> outcome;
        // Holds for the cases that report their failure. The scheduled round swallows it and
        // returns nothing, so that case overrides this text, and only the measured time shows that
        // it waited.
        const char* says = "timed out";
    };
    const Case cases[] = {
        {"ESPN day", &sync::FeedTimeOuts::espn_day,
         [](auto& f) { return failure_of([&] { sync::_fetch_espn_day(f, "2026-06-11"); }); }},
        {"ESPN knock-out day", &sync::FeedTimeOuts::espn_ko_day,
         [](auto& f) { return failure_of([&] { sync::_fetch_espn_day_ko(f, "2026-06-28", draw_order(), {}); }); }},
        {"ESPN scheduled round", &sync::FeedTimeOuts::espn_upcoming_ko,
         [](auto& f) { return sync::_fetch_espn_upcoming_ko(f, draw_order()).empty() ? "nothing learned" : "learned"; },
         "nothing learned"},
        {"API-Football day", &sync::FeedTimeOuts::apifootball_day,
         [](auto& f) { return failure_of([&] { sync::_fetch_apifootball_day(f, "2026-06-11", "k3y", "1"); }); }},
        {"ESPN probe", &sync::FeedTimeOuts::probe, [](auto& f) { return sync::probe_espn(f).message; }},
        {"API-Football probe", &sync::FeedTimeOuts::probe,
         [](auto& f) { return sync::probe_apifootball(f, "k3y").message; }},
    };
    for (const Case& c : cases) {
        // Only this request's time-out shortened: one that waited by another would take 8 s or more.
        sync::FeedConfig feeds = fake.feeds();
        feeds.time_outs.*c.time_out = 200ms;
        const auto start = std::chrono::steady_clock::now();
        const std::string outcome = c.outcome(feeds);
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_NE(outcome.find(c.says), std::string::npos) << c.name << ": " << outcome;
        // Waited for the answer, not failed at once (curl's timer may fire a little early).
        EXPECT_GE(took, 100ms) << c.name;
        EXPECT_LT(took, 5s) << c.name;
    }
}

TEST_F(Feeds, ACertificateThatDoesNotVerifyFailsTheDay) {
    // The answer is the same good group day that gives four rows over plain HTTP, so a failure
    // here comes from the connection and not from the content.
    FakeFeeds fake(json{{"espn", {{"20260611", {{"file", "espn_group_day.json"}}}}}}, /*tls=*/true);
    EXPECT_NE(failure_of([&] { sync::_fetch_espn_day(fake.feeds(), "2026-06-11"); }).find("certificate"), std::string::npos);
}

TEST_F(Feeds, KnockOutDayFindsMatchesByPairingsAndLearnsBestThirds) {
    FakeFeeds fake(json{{"espn", {{"20260628", {{"file", "espn_ko_20260628.json"}}}}}});
    // The last argument holds the best-third picks already known. Oostenrijk is taken for match
    // 81, so it may not be learned again for another match.
    const auto day = sync::_fetch_espn_day_ko(fake.feeds(), "2026-06-28", draw_order(), {{81, "Oostenrijk"}});
    // The fields run: match, goals home and away, penalty winner, home team, away team, flagged
    // side. The penalty winner is filled only for a level score with a flagged side: 1-1 in match
    // 73 has one, 0-0 in match 76 has none.
    const std::vector<sync::KoRow> expected{
        // shoot-out: the flagged side is the penalty winner
        {73, 1, 1, "Bosnie & Herzegovina", "Zuid-Afrika", "Bosnie & Herzegovina", "Bosnie & Herzegovina"},
        {74, 2, 0, "", "Duitsland", "Zweden", "Duitsland"},   // via the group winner it opens
        {75, 2, 1, "", "Marokko", "Nederland", "Marokko"},    // as the feed lists it
        {76, 0, 0, "", "Brazilie", "Japan", ""},              // level, nobody flagged
        {82, 3, 1, "", "Belgie", "Oostenrijk", "Belgie"},     // Oostenrijk holds 81 already: counted, not learned
    };
    EXPECT_EQ(day.rows, expected);
    // 77 from a match not yet played; the placeholder opponent of 79 is no team of its groups.
    EXPECT_EQ(day.learned, (Best3Picks{{74, "Zweden"}, {77, "Haiti"}}));
}

TEST_F(Feeds, KnockOutDayFindsLaterRoundsFromStoredWinners) {
    // The sides of match 89 are the winners of 73 and 75, which the draw order alone does not
    // give. Both must be stored before the day is fetched, or the pairing cannot be recognised.
    kp::testing::set_ko_result(73, "Bosnie & Herzegovina");
    kp::testing::set_ko_result(75, "Marokko");
    FakeFeeds fake(json{{"espn", {{"20260704", {{"file", "espn_ko_20260704.json"}}}}}});
    const auto day = sync::_fetch_espn_day_ko(fake.feeds(), "2026-07-04", draw_order(), {});
    EXPECT_EQ(day.rows, (std::vector<sync::KoRow>{{89, 0, 2, "", "Bosnie & Herzegovina", "Marokko", "Marokko"}}));
}

TEST_F(Feeds, KnockOutDayFailsOnASideWithoutAName) {
    // A finished match whose away side has an empty team object. Unlike an unknown team name,
    // which a day reader skips silently, a missing name field fails the whole day.
    const json event = {{"competitions",
                         {{{"status", {{"type", {{"completed", true}}}}},
                           {"competitors", {{{"homeAway", "home"}, {"team", {{"displayName", "Germany"}}}, {"score", "1"}},
                                            {{"homeAway", "away"}, {"team", json::object()}, {"score", "0"}}}}}}}};
    // The braces around the event make it a JSON array of one, the list the reader expects.
    FakeFeeds fake(json{{"espn", {{"20260628", {{"json", {{"events", {event}}}}}}}}});
    EXPECT_NE(failure_of([&] { sync::_fetch_espn_day_ko(fake.feeds(), "2026-06-28", draw_order(), {}); })
                  .find("displayName"),
              std::string::npos);
}

// One finished match in each reader's answer: Mexico v South Africa (A_0) for the group readers,
// South Africa v Bosnia (73) for the knock-out reader, the home side flagged as winner.
json espn_event(const char* home, const char* away, const json& home_score, const json& away_score) {
    return {{"competitions",
             {{{"status", {{"type", {{"completed", true}}}}},
               {"competitors", {{{"homeAway", "home"}, {"team", {{"displayName", home}}}, {"score", home_score}, {"winner", true}},
                                {{"homeAway", "away"}, {"team", {{"displayName", away}}}, {"score", away_score}}}}}}}};
}

TEST_F(Feeds, GoalsOutsideZeroToThirtyAreReportedAndNotTaken) {
    struct Case {
        const char* name;
        json home;
        const char* shown;  // the home goals in the report line; nullptr: the match is taken
    };
    // Both ends of the range are tried, and both notations. The twenty digits do not fit in 64
    // bits; the report shows 1000000000 for them, so an oversized number is capped and does not
    // wrap round to something that might look valid.
    const Case cases[] = {
        {"thirty", 30, nullptr},
        {"thirty as text", "30", nullptr},
        {"thirty-one as text", "31", "31"},
        {"a thousand", 1000, "1000"},
        {"negative", -1, "-1"},
        {"twenty digits", "99999999999999999999", "1000000000"},
    };
    FakeFeeds fake;
    for (const auto& c : cases) {
        json fixture = {{"fixture", {{"status", {{"short", "FT"}}}}},
                        {"teams", {{"home", {{"name", "Mexico"}}}, {"away", {{"name", "South Africa"}}}}},
                        {"goals", {{"home", c.home}, {"away", 0}}}};
        // The same score goes to all three readers in one scenario, so the range rule is checked
        // alike for both group readers and the knock-out reader.
        fake.set_scenario({{"espn", {{"20260611", {{"json", {{"events", {espn_event("Mexico", "South Africa", c.home, 0)}}}}}},
                                     {"20260628", {{"json", {{"events", {espn_event("South Africa", "Bosnia-Herzegovina", c.home, 0)}}}}}}}},
                           {"apifootball", {{"2026-06-11", {{"json", {{"response", {fixture}}}}}}}}});
        const auto espn = sync::_fetch_espn_day(fake.feeds(), "2026-06-11");
        const auto apifootball = sync::_fetch_apifootball_day(fake.feeds(), "2026-06-11", "k3y", "1");
        const auto ko = sync::_fetch_espn_day_ko(fake.feeds(), "2026-06-28", draw_order(), {});
        if (!c.shown) {
            // The two group readers must give the same result from their different answers, so one
            // set of checks covers both. The text "30" has to arrive as the number 30.
            for (const auto* day : {&espn, &apifootball}) {
                EXPECT_EQ(day->rows, (std::vector<ScoreRow>{{"A", 0, 30, 0}})) << c.name;
                EXPECT_TRUE(day->skipped.empty()) << c.name;
            }
            EXPECT_EQ(ko.rows, (std::vector<sync::KoRow>{{73, 30, 0, "", "Zuid-Afrika", "Bosnie & Herzegovina", "Zuid-Afrika"}}))
                << c.name;
            EXPECT_TRUE(ko.skipped.empty()) << c.name;
            continue;
        }
        // The away side always has 0 goals here, so a home score of 31 reads "31–0" in the report
        // line.
        const std::string range = std::string(c.shown) + "–0 valt buiten 0 tot 30 doelpunten";
        for (const auto* day : {&espn, &apifootball}) {
            EXPECT_TRUE(day->rows.empty()) << c.name;
            // The report uses the names of the own tables: South Africa in the answer becomes
            // Zuid-Afrika. The knock-out line further down names the match number as well.
            EXPECT_EQ(day->skipped, std::vector<std::string>{"Mexico–Zuid-Afrika overgeslagen: " + range}) << c.name;
        }
        EXPECT_TRUE(ko.rows.empty()) << c.name;
        EXPECT_EQ(ko.skipped, std::vector<std::string>{"duel #73 Zuid-Afrika–Bosnie & Herzegovina overgeslagen: " + range})
            << c.name;
    }
}

TEST_F(Feeds, ScheduledRoundOfThirtyTwoLearnsPicksAndNeverFails) {
    FakeFeeds fake(json{{"espn", {{"20260629-20260705", {{"file", "espn_upcoming_r32.json"}}}}}});
    EXPECT_EQ(sync::_fetch_espn_upcoming_ko(fake.feeds(), draw_order()), (Best3Picks{{74, "Tsjechie"}, {80, "Irak"}}));
    EXPECT_EQ(fake.requests().back()["query"], json({{"limit", "50"}, {"dates", "20260629-20260705"}}));

    // A nameless side stops the reading; what came before it stands.
    json answer = json::parse(std::ifstream(std::string(KOPBALPOT_SOURCE_DIR) + "/tests/fakes/data/espn_upcoming_r32.json"));
    // Damages the second event only. The pick for 74 was read before it and stays, while the pick
    // for 80 is lost.
    answer["events"][1]["competitions"][0]["competitors"][0].erase("team");
    fake.set_scenario({{"espn", {{"20260629-20260705", {{"json", answer}}}}}});
    EXPECT_EQ(sync::_fetch_espn_upcoming_ko(fake.feeds(), draw_order()), (Best3Picks{{74, "Tsjechie"}}));

    // The same kind of status that fails a day gives an empty result here, without an exception.
    fake.set_scenario({{"espn", {{"20260629-20260705", {{"status", 503}}}}}});
    EXPECT_TRUE(sync::_fetch_espn_upcoming_ko(fake.feeds(), draw_order()).empty());
}

TEST_F(Feeds, ProbesReportEveryOutcomeAsAShortLine) {
    FakeFeeds fake(json{{"espn", {{"20221120", {{"file", "espn_probe_20221120.json"}}}}},
                    {"apifootball", {{"status", {{"file", "apifootball_status.json"}}}}}});
    EXPECT_EQ(sync::probe_espn(fake.feeds()), (sync::Probe{"ok", "2 events gevonden"}));
    EXPECT_EQ(sync::probe_apifootball(fake.feeds(), "k3y"),
              (sync::Probe{"ok", "Verbinding OK — 12/100 req vandaag gebruikt (Jan Jansen)"}));
    EXPECT_EQ(fake.requests().back()["key"], "k3y");

    // Counted before the two refused keys. The same count afterwards proves that an empty key and
    // one with a line break are turned down before anything is sent.
    const size_t asked = fake.requests().size();
    EXPECT_EQ(sync::probe_apifootball(fake.feeds(), ""), (sync::Probe{"skip", "Geen sleutel ingevuld"}));
    // A line break in the key would smuggle in a header of its own.
    EXPECT_EQ(sync::probe_apifootball(fake.feeds(), "k3y\r\nX-Other: 1"),
              (sync::Probe{"fail", "API-sleutel bevat ongeldige tekens"}));
    EXPECT_EQ(fake.requests().size(), asked);

    // An account object without fields still means a working connection. The missing counts are
    // shown as question marks and the missing name as nothing between the brackets.
    fake.set_scenario({{"espn", {{"20221120", {{"status", 500}}}}},
                       {"apifootball", {{"status", {{"json", {{"response", {{"account", json::object()}}}}}}}}}});
    // A probe does not throw on a failed request: the error text becomes the message of a Probe
    // with status "fail".
    EXPECT_EQ(sync::probe_espn(fake.feeds()), (sync::Probe{"fail", "HTTP-status 500"}));
    EXPECT_EQ(sync::probe_apifootball(fake.feeds(), "k3y"), (sync::Probe{"ok", "Verbinding OK — ?/? req vandaag gebruikt ()"}));

    fake.set_scenario({{"apifootball", {{"status", {{"file", "apifootball_bad_key.json"}}}}}});
    // The service's own text is longer than the line allows, so it is cut at 80 characters, here
    // in the middle of an address.
    const sync::Probe bad = sync::probe_apifootball(fake.feeds(), "wrong");
    EXPECT_EQ(bad.status, "fail");
    EXPECT_EQ(bad.message, "API-Football meldt: Error/Missing application key. Go to https://www.api-footbal");
    EXPECT_EQ(text::utf8_length(bad.message), 80u);
}

TEST(FeedAddresses, OnlySchemeHostAndPortAreAccepted) {
    // A single slash at the end is accepted and dropped; the request paths begin with a slash of
    // their own.
    EXPECT_EQ(sync::feeds_from("http://127.0.0.1:8080/", "https://v3.example").espn_url, "http://127.0.0.1:8080");
    // In turn: another scheme, no scheme, no host, a path, a user name and a query. The second
    // address is a good one, so the exception must come from the first.
    for (const char* bad : {"ftp://example.org", "example.org", "http://", "http://host/path", "http://user@host",
                            "https://host?x=1"})
        EXPECT_THROW(sync::feeds_from(bad, "https://ok.example"), std::invalid_argument) << bad;
}

}  // namespace
