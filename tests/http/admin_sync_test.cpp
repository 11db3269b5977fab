// The sync page: its guard, what it shows, and each action it accepts.
#include <gtest/gtest.h>

#include <algorithm>

#include "storage/secrets.hpp"
#include "storage/settings.hpp"
#include "support/app.hpp"
#include "support/fake_feeds.hpp"
#include "support/fill.hpp"
#include "sync/scheduler.hpp"
#include "tournament/tournament.hpp"
#include "util/clock.hpp"

namespace {

using namespace kp;
using nlohmann::json;
using kp::testing::App;
using kp::testing::contains;
using kp::testing::FakeFeeds;
using Form = std::multimap<std::string, std::string>;

// The fixture gives each test its own database, an app signed in as administrator, canned feed
// answers and a scheduler that stays idle. The constructor body runs after all members exist, so
// it can hand the app the addresses of feeds and scheduler, which are declared after app.
class AdminSync : public ::testing::Test {
protected:
    AdminSync() {
        app.config().deployment.feeds = &feeds;
        app.config().deployment.scheduler = &scheduler;
        app.sign_in_admin();
    }
    // The flashes this action added (earlier ones wait in the session until a page shows them).
    std::vector<web::Flash> post(const std::string& action, Form form = {}) {
        // The number of flashes before the request marks where this action's own begin: with 2
        // waiting and 3 afterwards, the last one is returned.
        const size_t before = app.session().flashes.size();
        // The form is a multimap, so emplace adds the action beside whatever the caller passed and
        // replaces nothing.
        form.emplace("action", action);
        const auto res = app.post("/admin/sync", form);
        // Accepted, refused and unknown actions alike must redirect back to the page. EXPECT is
        // used because ASSERT cannot stand in a function that returns a value.
        EXPECT_EQ(res.status, 302);
        EXPECT_EQ(App::header(res, "Location"), "/admin/sync");
        const auto& all = app.session().flashes;
        // The min keeps the start inside the list if the request made it shorter: with 3 before
        // and 1 now, begin + 1 is the end and the result is empty.
        return std::vector<web::Flash>(all.begin() + long(std::min(before, all.size())), all.end());
    }
    std::string page() {
        const auto res = app.get("/admin/sync");
        EXPECT_EQ(res.status, 200);
        return res.body;
    }
    // A table name cannot be bound as a parameter, so it is pasted into the SQL; the callers pass
    // literals.
    long long count(const char* table) {
        auto db = storage::get_db();
        return sqlite(db).execAndGet(std::string("SELECT COUNT(*) FROM ") + table).getInt64();
    }

    // Members are built in the order they are declared, so the database is there before the app
    // and goes away after it.
    kp::testing::TempDb db;
    App app;
    // Both sources get an answer from a file here; a test that needs other answers swaps the
    // scenario with set_scenario.
    FakeFeeds fake{json{{"espn", {{"20221120", {{"file", "espn_probe_20221120.json"}}}}},
                        {"apifootball", {{"status", {{"file", "apifootball_status.json"}}}}}}};
    sync::FeedConfig feeds = fake.feeds();
    // Never started: a run asked for stays waiting, which is what the page must show.
    sync::Scheduler scheduler{[] {}, {}};
};

TEST_F(AdminSync, WithoutTheAdminFlagEveryRouteSendsToTheAdminLogin) {
    // The stored result is the witness: a reset that slipped past the guard would bring the count
    // at the end to 0.
    kp::testing::set_result("A", 0, 1, 0);
    App visitor;
    // The visitor shares the database but has a session of its own without the flag. All three
    // requests are made, in this order, before the loop body first runs.
    for (const auto& res : {visitor.get("/admin/sync"), visitor.get("/admin/sync/status"),
                            visitor.post("/admin/sync", {{"action", "reset"}})}) {
        EXPECT_EQ(res.status, 302);
        EXPECT_EQ(App::header(res, "Location"), "/admin/login");
    }
    EXPECT_EQ(count("match_results"), 1);
}

TEST_F(AdminSync, AFreshPoolShowsTheDefaultsInSixCards) {
    const std::string b = page();
    EXPECT_TRUE(contains(b, "<title>Kopbalpot — Admin — Synchronisatie</title>"));
    EXPECT_TRUE(contains(b, "🔄 Score-synchronisatie"));
    EXPECT_TRUE(contains(b, R"(href="/admin">← Terug</a>)"));
    for (const char* card : {"Instellingen automatische sync", "🔌 Verbinding testen", "▶ Handmatig synchroniseren",
                             "🗑 Reset resultaten", "📖 API-sleutel aanmaken", ">Status<"})
        EXPECT_TRUE(contains(b, card)) << card;
    // The closing bracket right after the value is the point: a switched-on box would have its
    // checked attribute in between. The league id further down is matched up to its bracket too.
    EXPECT_TRUE(contains(b, R"(name="enabled" value="1">)"));  // switched off
    EXPECT_TRUE(contains(b, R"(<option value="4" selected>4 uur</option>)"));
    EXPECT_TRUE(contains(b, R"(value="espn" checked>)"));
    EXPECT_TRUE(contains(b, R"(placeholder="nog niet ingesteld")"));
    EXPECT_TRUE(contains(b, R"(name="apifootball_league_id" value="1">)"));
    EXPECT_TRUE(contains(b, "Nog niet getest."));
    EXPECT_TRUE(contains(b, "○ Inactief"));
    EXPECT_TRUE(contains(b, R"(Laatste sync: <span id="last-sync">—</span>)"));
    EXPECT_TRUE(contains(b, "Nog nooit gesynchroniseerd."));
    EXPECT_TRUE(contains(b, R"(data-confirm="Alle resultaten wissen?">🗑 Alles wissen</button>)"));
    EXPECT_TRUE(contains(b, R"(<script src="/static/js/admin_sync.js"></script>)"));
    // The page hands its state to the script as JSON, so the exact text matters here.
    EXPECT_TRUE(contains(b, R"(<script type="application/json" id="sync-data">{"busy":false}</script>)"));
}

TEST_F(AdminSync, SavingStoresTheSettingsAndTheKeyOnlyProtected) {
    // The blanks around the key must be trimmed before it is stored, and a league id of one blank
    // must fall back to "1", as the checks below show.
    EXPECT_EQ(post("save", {{"enabled", "1"}, {"interval", "6"}, {"source", "apifootball"},
                            {"apifootball_key", "  geheime-sleutel-123 "}, {"apifootball_league_id", " "}}),
              (std::vector<web::Flash>{{"success", "Synchronisatie-instellingen opgeslagen."}}));
    EXPECT_EQ(storage::get_setting_val("auto_sync_enabled"), "1");
    EXPECT_EQ(storage::get_setting_val("sync_interval_hours"), "6");
    EXPECT_EQ(storage::get_setting_val("sync_source"), "apifootball");
    EXPECT_EQ(storage::get_setting_val("apifootball_league_id"), "1");
    // The raw setting is read first to see the protected form; get_secret_setting then has to turn
    // the same row back into the plain key.
    const std::string stored = storage::get_setting_val("apifootball_api_key");
    EXPECT_TRUE(text::starts_with(stored, "enc1:"));
    EXPECT_EQ(storage::get_secret_setting("apifootball_api_key"), "geheime-sleutel-123");

    const std::string b = page();
    EXPECT_FALSE(contains(b, "geheime-sleutel"));
    // Neither the plain key nor its protected form may reach the browser. The dots in the
    // placeholder merely tell that a key is stored.
    EXPECT_FALSE(contains(b, stored));
    EXPECT_TRUE(contains(b, R"(placeholder="••••••••")"));
    EXPECT_TRUE(contains(b, R"(value="apifootball" checked>)"));
    EXPECT_TRUE(contains(b, "● Actief</span> — elke 6 uur"));
    // Reset is off while automatic synchronisation is on.
    EXPECT_TRUE(contains(b, "⛔ Auto-sync AAN — reset uitgeschakeld."));
    EXPECT_TRUE(contains(b, "disabled>🔒 Reset uitgeschakeld in productie"));
    EXPECT_FALSE(contains(b, "🗑 Alles wissen"));

    // An empty key field keeps the stored key; a missing switch turns synchronisation off.
    post("save", {{"interval", "5"}, {"source", "espn"}, {"apifootball_key", ""}, {"apifootball_league_id", "15"}});
    EXPECT_EQ(storage::get_secret_setting("apifootball_api_key"), "geheime-sleutel-123");
    EXPECT_EQ(storage::get_setting_val("auto_sync_enabled"), "0");
    // 15 differs from the default of 1, so this proves that the value came from the form.
    EXPECT_EQ(storage::get_setting_val("apifootball_league_id"), "15");
    EXPECT_FALSE(contains(page(), " selected>"));  // 5 is none of the options
}

TEST_F(AdminSync, TheConnectionTestStoresAndShowsBothProbes) {
    // The stored test time has to be predictable, hence the frozen clock: 14:03 here returns as
    // "12-06-2026 14:03" below.
    clock::freeze(clock::make(2026, 6, 12, 14, 3, 0));
    app.sign_in_admin();  // a session issued after the clock moved
    // ESPN answers and API-Football is skipped for lack of a key, although the fake has an answer
    // ready for it. That makes 1 of 2, and one reachable source is enough for a success flash.
    EXPECT_EQ(post("test_connection"),
              (std::vector<web::Flash>{{"success", "Verbindingstest klaar: 1/2 bronnen bereikbaar."}}));
    EXPECT_EQ(storage::get_setting_val("conn_test_results"),
              R"({"espn":["ok","2 events gevonden"],"apifootball":["skip","Geen sleutel ingevuld"]})");
    EXPECT_EQ(storage::get_setting_val("conn_test_time"), "12-06-2026 14:03");
    std::string b = page();
    EXPECT_TRUE(contains(b, "Laatste test: 12-06-2026 14:03"));
    EXPECT_TRUE(contains(b, R"(<tr data-source="espn"><td>ESPN</td><td class="text-success">✅ 2 events gevonden</td></tr>)"));
    EXPECT_TRUE(contains(b, R"(<tr data-source="apifootball"><td>API-Football</td><td class="text-secondary">⚪ Geen sleutel ingevuld</td></tr>)"));
    EXPECT_LT(b.find(R"(data-source="espn")"), b.find(R"(data-source="apifootball")"));

    // With a key stored the second source is really asked, so its outcome changes from skipped to
    // an error.
    storage::save_secret_setting("apifootball_api_key", "k3y");
    // Two kinds of failure: an HTTP status from one source, and from the other a readable answer
    // that carries an error text with markup in it, which the page must escape.
    fake.set_scenario(json{{"espn", {{"20221120", {{"status", 503}}}}},
                           {"apifootball", {{"status", {{"json", {{"errors", {{"token", "<b>Foute</b> sleutel"}}}}}}}}}});
    EXPECT_EQ(post("test_connection"),
              (std::vector<web::Flash>{{"danger", "Verbindingstest klaar: 0/2 bronnen bereikbaar."}}));
    b = page();
    EXPECT_TRUE(contains(b, "❌ HTTP-status 503"));
    EXPECT_TRUE(contains(b, "❌ API-Football meldt: &lt;b&gt;Foute&lt;/b&gt; sleutel"));

    // Stored results that do not parse count as no test at all; the page must still answer 200,
    // which page() checks.
    storage::save_setting_val("conn_test_results", "{kapot");
    EXPECT_TRUE(contains(page(), "Nog niet getest."));
}

TEST_F(AdminSync, NowLeavesTheRunToTheSchedulerAndThePageWaitsForIt) {
    EXPECT_EQ(post("now"), (std::vector<web::Flash>{{"info", "▶ Synchronisatie gestart op de achtergrond. Het verslag "
                                                             "verschijnt bij Status zodra ze klaar is."}}));
    EXPECT_TRUE(scheduler.busy());
    const auto status = app.get("/admin/sync/status");
    EXPECT_EQ(status.content_type, "application/json");
    // Parsed JSON is compared, so spacing and member order in the answer do not matter.
    EXPECT_EQ(json::parse(status.body),
              json({{"busy", true}, {"last_sync", "—"}, {"last_sync_result", "Nog nooit gesynchroniseerd."}}));
    const std::string b = page();
    EXPECT_TRUE(contains(b, R"({"busy":true})"));
    EXPECT_TRUE(contains(b, R"(id="sync-busy">⏳ Synchronisatie bezig)"));

    EXPECT_EQ(post("now"), (std::vector<web::Flash>{{"info", "⏳ Er loopt al een synchronisatie. Het verslag "
                                                             "verschijnt bij Status zodra ze klaar is."}}));
    kp::testing::set_result("A", 0, 1, 0);
    // Automatic synchronisation is off in a fresh pool, so it is the waiting run that refuses this
    // reset, and the result stays.
    EXPECT_EQ(post("reset"),
              (std::vector<web::Flash>{{"warning", "⏳ Er loopt een synchronisatie; wis de resultaten als die klaar is."}}));
    EXPECT_EQ(count("match_results"), 1);
}

TEST_F(AdminSync, ResetDeletesEveryResultAndThePicksOnlyWhileAutomaticSyncIsOff) {
    kp::testing::set_result("A", 0, 1, 0);
    kp::testing::set_ko_result(73, "Zuid-Afrika");
    storage::write_best3("best3_picks", {{74, "Zweden"}});
    storage::save_setting_val("last_sync_result", "3 uitslagen bijgewerkt via ESPN.");

    storage::save_setting_val("auto_sync_enabled", "1");
    EXPECT_EQ(post("reset"), (std::vector<web::Flash>{{"danger", "⛔ Auto-sync AAN — reset uitgeschakeld."}}));
    // Two helper calls account for three rows, because a group ranking is kept beside the match
    // and knock-out results. The refused reset must leave all three.
    EXPECT_EQ(count("match_results") + count("group_results") + count("ko_results"), 3);

    storage::save_setting_val("auto_sync_enabled", "0");
    EXPECT_EQ(post("reset"), (std::vector<web::Flash>{{"success", "🗑 Alle resultaten gewist."}}));
    EXPECT_EQ(count("match_results") + count("group_results") + count("ko_results"), 0);
    // The picks go back to an empty JSON object, not to an empty string, while the report of the
    // last run is kept.
    EXPECT_EQ(storage::get_setting_val("best3_picks"), "{}");
    EXPECT_EQ(storage::get_setting_val("last_sync_result"), "3 uitslagen bijgewerkt via ESPN.");
}

TEST_F(AdminSync, TheStatusCardShowsTheLastRunEscaped) {
    // The fraction of a second is dropped on the page: 14:03:22.123456 shows as 14:03:22.
    storage::save_setting_val("last_sync", "2026-06-12T14:03:22.123456");
    storage::save_setting_val("last_sync_result", "0 uitslagen bijgewerkt. 1 fout(en): Grp 2026-06-11: <script>x</script>");
    std::string b = page();
    EXPECT_TRUE(contains(b, R"(<span id="last-sync">12 Jun 2026 14:03:22</span>)"));
    EXPECT_TRUE(contains(b, "Grp 2026-06-11: &lt;script&gt;x&lt;/script&gt;"));
    EXPECT_FALSE(contains(b, "<script>x"));
    // A stored time that cannot be read as one is shown as it stands.
    storage::save_setting_val("last_sync", "gisteren");
    EXPECT_TRUE(contains(page(), R"(<span id="last-sync">gisteren</span>)"));
}

TEST_F(AdminSync, AutoBestThirdReportsItsRefusalOrTheEightTeams) {
    EXPECT_EQ(post("auto_best3"), (std::vector<web::Flash>{{"warning", "⚠ Groepsfase is nog niet volledig gespeeld."}}));
    // Every group decided in draw order: all twelve thirds are level, so groups A to H win.
    for (const auto& [grp, matches] : tournament::GROUP_MATCHES) {
        const auto& teams = tournament::GROUPS.at(grp);
        for (int i = 0; i < 6; ++i) {
            // The team drawn earlier wins each match 1-0, whether at home or away. The four teams
            // so end on 9, 6, 3 and 0 points, and the third of each group has 3 points with goals
            // 1-2, the same in all twelve groups.
            const bool home_first = std::find(teams.begin(), teams.end(), matches[i].home) <
                                    std::find(teams.begin(), teams.end(), matches[i].away);
            kp::testing::set_result(grp, i, home_first ? 1 : 0, home_first ? 0 : 1);
        }
    }
    // With all thirds level, the order of the groups decides, and the flash names the third team
    // in the draw of groups A to H.
    EXPECT_EQ(post("auto_best3"),
              (std::vector<web::Flash>{{"success", "✅ Beste 3e plaatsers automatisch toegewezen: Zuid-Korea (Gr.A), "
                                                   "Qatar (Gr.B), Haiti (Gr.C), Australie (Gr.D), Ivoorkust (Gr.E), "
                                                   "Zweden (Gr.F), Iran (Gr.G), Saoedi-Arabie (Gr.H)"}}));
}

TEST_F(AdminSync, AnUnknownActionChangesNothing) {
    // The request still gets its redirect, which post() checks, but no flash tells of anything
    // done.
    EXPECT_TRUE(post("launch").empty());
}

}  // namespace
