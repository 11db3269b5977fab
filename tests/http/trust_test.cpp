// The record of trust: one log row per administrator change with its value before and after,
// nothing logged for a change that failed, the log page, the public corrections page, and the
// invitation's address.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "storage/admin_log.hpp"
#include "storage/settings.hpp"
#include "support/app.hpp"
#include "support/fake_feeds.hpp"
#include "support/fill.hpp"
#include "sync/run.hpp"
#include "tournament/tournament.hpp"
#include "util/clock.hpp"

namespace {

using namespace kp;
using kp::testing::add_participant;
using kp::testing::App;
using kp::testing::contains;
using kp::testing::exec;
using Form = std::multimap<std::string, std::string>;

// Holds the columns whose values a test can predict. Row id and time are left out, and the
// defaulted comparison lets whole lists be compared at once.
struct LogRow {
    std::string kind, subject, before, after;
    bool operator==(const LogRow&) const = default;
};
// Lets GoogleTest print a row readably when two lists differ.
void PrintTo(const LogRow& r, std::ostream* os) { *os << r.kind << " | " << r.subject << " | " << r.before << " | " << r.after; }

// Returns the rows oldest first, in the order they were written, which the tests with several rows
// rely on. The columns are read by position, so the SELECT must keep the order of the LogRow
// fields.
std::vector<LogRow> log_rows() {
    auto db = storage::get_db();
    SQLite::Statement q(sqlite(db), "SELECT kind, subject, value_before, value_after FROM admin_log ORDER BY id");
    std::vector<LogRow> out;
    while (q.executeStep())
        out.push_back({q.getColumn(0).getString(), q.getColumn(1).getString(), q.getColumn(2).getString(),
                       q.getColumn(3).getString()});
    return out;
}

long long count_of(const std::string& sql) { return kp::testing::sql_int(sql); }

// Groups A and B ranked in draw order, so match 73 is A's second against B's second.
void rank_groups_a_and_b() {
    for (const char* grp : {"A", "B"}) {
        const auto& teams = tournament::GROUPS.at(grp);
        // The ranking is stored directly, without any match results, because a knock-out entry
        // needs to know only who finished where.
        kp::testing::set_ranking_result(grp, Ranking(teams.begin(), teams.end()));
    }
}

// What the test's pool holds before each action: Piet waiting, Anna approved with predictions.
struct TrustPool {
    // The ids exist only after SetUp has added the two participants, which is why the cases below
    // receive this struct when they run.
    long long piet = 0, anna = 0;
};

// One administrator action. setup may be empty when the standard pool is enough; act sends the
// request; expected builds the row afterwards, because its text can contain ids that are unknown
// when the table is created.
struct TrustCase {
    const char* name;
    std::function<void(const TrustPool&)> setup;
    std::function<web::Response(App&, const TrustPool&)> act;
    std::function<LogRow(const TrustPool&)> expected;
};
void PrintTo(const TrustCase& c, std::ostream* os) { *os << c.name; }

std::string path_of(long long id, const std::string& rest) { return "/admin/deelnemer/" + std::to_string(id) + rest; }
// The log names a participant by name and id together. The text is complete in itself, so it still
// makes sense after the participant has been deleted.
std::string anna(const TrustPool& p) { return "Anna (#" + std::to_string(p.anna) + ")"; }
std::string piet(const TrustPool& p) { return "Piet (#" + std::to_string(p.piet) + ")"; }
// The subject of a group result: group, then both teams with a spaced dash. The corrections page
// uses the same wording.
const std::string A_0 = "Groep A: Mexico – Zuid-Afrika";

// Each case starts from the pool that SetUp makes and lists the single row its action must leave.
// A dash as the earlier value means nothing was stored before. Where a form sends many fields, the
// row names only those that changed. In the simulation case one result already exists, so 71 of
// the 72 are simulated and the entered one is kept.
const TrustCase ACTIONS[] = {
    {"Approve", {}, [](App& a, const TrustPool& p) { return a.post(path_of(p.piet, "/goedkeuren"), {}); },
     [](const TrustPool& p) { return LogRow{"approve", piet(p), "wacht op goedkeuring", "goedgekeurd"}; }},
    {"Reject", {}, [](App& a, const TrustPool& p) { return a.post(path_of(p.piet, "/verwijder"), {}); },
     [](const TrustPool& p) {
         // Rejecting and deleting use the same route; whether the participant was approved decides
         // the kind. Piet has predicted nothing, so all three counts are 0.
         return LogRow{"reject", piet(p), "wacht op goedkeuring, piet@example.nl; 0 wedstrijden, 0 groepen, 0 KO", "afgewezen"};
     }},
    {"Delete", {}, [](App& a, const TrustPool& p) { return a.post(path_of(p.anna, "/verwijder"), {}); },
     [](const TrustPool& p) {
         // The row records what disappears with the participant: the two predictions made in SetUp
         // and the group ranking that goes with them.
         return LogRow{"delete", anna(p), "goedgekeurd, anna@example.nl; 2 wedstrijden, 1 groepen, 0 KO", "verwijderd"};
     }},
    {"PaymentPaid", {}, [](App& a, const TrustPool& p) { return a.post(path_of(p.anna, "/betaling/1"), {}); },
     [](const TrustPool& p) { return LogRow{"payment", anna(p), "niet betaald", "betaald"}; }},
    {"PaymentUnpaid", [](const TrustPool& p) { exec("UPDATE participants SET paid = 1 WHERE id = " + std::to_string(p.anna)); },
     [](App& a, const TrustPool& p) { return a.post(path_of(p.anna, "/betaling/0"), {}); },
     [](const TrustPool& p) { return LogRow{"payment", anna(p), "betaald", "niet betaald"}; }},
    {"UnlockOne", [](const TrustPool&) { storage::save_setting_val("force_locked", "1"); },
     [](App& a, const TrustPool& p) { return a.post(path_of(p.anna, "/toggle-lock"), {}); },
     [](const TrustPool& p) { return LogRow{"unlock", anna(p), "vergrendeld", "ontgrendeld"}; }},
    {"LockAll", [](const TrustPool& p) { exec("UPDATE participants SET unlocked = 1 WHERE id = " + std::to_string(p.anna)); },
     [](App& a, const TrustPool&) { return a.post("/admin/deelnemers", {{"action", "lock_all"}}); },
     [](const TrustPool&) {
         // Locking everybody also withdraws individual exceptions. Setup unlocked Anna, so the
         // count goes from 1 to 0 while the general lock goes on.
         return LogRow{"lock_all", "Alle deelnemers", "geen algemene vergrendeling, 1 deelnemer(s) individueel ontgrendeld",
                       "alles vergrendeld, 0 deelnemer(s) individueel ontgrendeld"};
     }},
    {"UnlockAll", [](const TrustPool&) { storage::save_setting_val("force_locked", "1"); },
     [](App& a, const TrustPool&) { return a.post("/admin/deelnemers", {{"action", "unlock_all"}}); },
     [](const TrustPool&) {
         // Unlocking everybody lifts the general lock and gives nobody an individual exception, so
         // the count is 0 on both sides.
         return LogRow{"unlock_all", "Alle deelnemers", "alles vergrendeld, 0 deelnemer(s) individueel ontgrendeld",
                       "geen algemene vergrendeling, 0 deelnemer(s) individueel ontgrendeld"};
     }},
    {"PasswordReset", {}, [](App& a, const TrustPool& p) { return a.post(path_of(p.anna, "/reset-wachtwoord"), {{"new_pw", "geheim123"}}); },
     [](const TrustPool& p) { return LogRow{"password_reset", anna(p), "—", "nieuw wachtwoord ingesteld"}; }},
    {"GroupResultEntered", {},
     [](App& a, const TrustPool&) { return a.post_json("/admin/groepen", R"({"scores": {"A_0": {"h": 2, "a": 1}}})"); },
     [](const TrustPool&) { return LogRow{"group_result", A_0, "—", "2–1"}; }},
    {"GroupResultCorrected",
     [](const TrustPool&) {
         // A first result makes this a correction, so the row has 1–1 as the value before where
         // the case above has a dash.
         kp::testing::set_result("A", 0, 1, 1);
         kp::testing::set_result("A", 1, 0, 0);  // sent again unchanged: no row
     },
     [](App& a, const TrustPool&) { return a.post_json("/admin/groepen", R"({"scores": {"A_0": {"h": 2, "a": 1}, "A_1": {"h": 0, "a": 0}}})"); },
     [](const TrustPool&) { return LogRow{"group_result", A_0, "1–1", "2–1"}; }},
    {"KoResultEntered", [](const TrustPool&) { rank_groups_a_and_b(); },
     [](App& a, const TrustPool&) {
         // The second team of group A is who belongs in match 73 after rank_groups_a_and_b.
         // Another winner would be refused as inconsistent.
         const std::string winner = tournament::GROUPS.at("A")[1];
         return a.post_json("/admin/knockout", R"({"matches": {"73": {"h": 2, "a": 0, "pen": null, "winner": ")" + winner + R"("}}, "best3": {}})");
     },
     [](const TrustPool&) { return LogRow{"ko_result", "Wedstrijd 73", "—", "2–0 → " + tournament::GROUPS.at("A")[1]}; }},
    {"SyncReset", [](const TrustPool&) { kp::testing::set_result("A", 0, 1, 1); },
     [](App& a, const TrustPool&) { return a.post("/admin/sync", {{"action", "reset"}}); },
     [](const TrustPool&) { return LogRow{"sync_reset", "Alle resultaten", "1 groepsuitslagen, 0 KO-resultaten, 0 beste nummers 3", "gewist"}; }},
    {"SyncSettingsWithoutTheKey",
     [](const TrustPool&) {
         // All four settings get a known value first. Source and league are then sent back
         // unchanged and must be missing from the row.
         for (const auto& [k, v] : {std::pair{"auto_sync_enabled", "0"}, {"sync_interval_hours", "4"}, {"sync_source", "espn"},
                                    {"apifootball_league_id", "1"}})
             storage::save_setting_val(k, v);
     },
     [](App& a, const TrustPool&) {
         return a.post("/admin/sync", {{"action", "save"}, {"enabled", "1"}, {"interval", "2"}, {"source", "espn"},
                                       {"apifootball_key", "topsecret-key"}, {"apifootball_league_id", "1"}});
     },
     [](const TrustPool&) {
         // Three values changed. The key is shown as a mask with a note that it changed, so the
         // log tells that it was replaced but not by what.
         return LogRow{"sync_settings", "Instellingen", "auto_sync_enabled: 0; sync_interval_hours: 4; apifootball_api_key: —",
                       "auto_sync_enabled: 1; sync_interval_hours: 2; apifootball_api_key: •••••••• (gewijzigd)"};
     }},
    {"Points", {},
     [](App& a, const TrustPool&) {
         // The form has to carry all its fields, as the page would send them. The finalist switch
         // is sent in its current state so that it does not count as a change.
         Form form{{"bonus_finalist_enabled", storage::get_setting_val("bonus_finalist_enabled") == "1" ? "1" : ""}};
         // All points are sent at their defaults except exact_score, which goes from 4 to 7 and is
         // therefore the only one logged.
         for (const auto& [key, def] : storage::DEFAULT_PTS()) form.emplace(key, key == "exact_score" ? "7" : std::to_string(def));
         return a.post("/admin/punten", form);
     },
     [](const TrustPool&) { return LogRow{"points", "Instellingen", "exact_score: 4", "exact_score: 7"}; }},
    {"Prizes", {},
     [](App& a, const TrustPool&) {
         // The percentages are sent back as they are stored; only the stake changes, from 10 to
         // 25.
         Form form;
         for (const char* key : {"inleg", "pct_1e", "pct_2e", "pct_3e", "pct_schutter", "pct_troost"})
             form.emplace(key, key == std::string("inleg") ? "25" : storage::get_setting_val(key, "0"));
         return a.post("/admin/prijzen", form);
     },
     [](const TrustPool&) { return LogRow{"prizes", "Instellingen", "inleg: 10", "inleg: 25"}; }},
    {"Port", {}, [](App& a, const TrustPool&) { return a.post("/admin/poort", {{"poort", "8123"}}); },
     [](const TrustPool&) { return LogRow{"port", "Instellingen", "app_port: —", "app_port: 8123"}; }},
    {"LogoText", {}, [](App& a, const TrustPool&) { return a.post("/admin/logo", {{"action", "text"}, {"logo_text", "Kantoorpoule"}}); },
     [](const TrustPool&) { return LogRow{"logo", "Instellingen", "navbar_logo_text: WK Poule 2026", "navbar_logo_text: Kantoorpoule"}; }},
    {"SmtpWithoutThePassword", {},
     [](App& a, const TrustPool&) {
         return a.post("/admin/herinnering", {{"action", "save_smtp"}, {"smtp_host", "smtp.voorbeeld.nl"}, {"smtp_port", "587"},
                                              {"smtp_user", "pool"}, {"smtp_pass", "zeergeheim"}, {"smtp_from", "pool@voorbeeld.nl"},
                                              {"smtp_tls", "1"}, {"site_url", "http://localhost:5000"}});
     },
     [](const TrustPool&) {
         // None of the settings had a value before, so each shows a dash. The password is masked
         // like the API key and comes last, after the readable settings.
         return LogRow{"smtp", "Instellingen",
                       "smtp_host: —; smtp_port: —; smtp_user: —; smtp_from: —; smtp_tls: —; site_url: —; smtp_pass: —",
                       "smtp_host: smtp.voorbeeld.nl; smtp_port: 587; smtp_user: pool; smtp_from: pool@voorbeeld.nl; "
                       "smtp_tls: 1; site_url: http://localhost:5000; smtp_pass: •••••••• (gewijzigd)"};
     }},
    {"SimulateAllGroups", [](const TrustPool&) { kp::testing::set_result("A", 0, 1, 1); },
     [](App& a, const TrustPool&) { return a.post("/admin/sync", {{"action", "sim_all_groups"}}); },
     [](const TrustPool&) { return LogRow{"simulation", "Groepsfase", "1 van 72 uitslagen", "72 van 72 uitslagen (71 gesimuleerd)"}; }},
    {"ChatClear", [](const TrustPool&) { exec("INSERT INTO chat_messages (pid, name, message, created_at) VALUES (1, 'A', 'hoi', 'x')"); },
     [](App& a, const TrustPool&) { return a.post("/chat/clear", {}); },
     [](const TrustPool&) { return LogRow{"chat_clear", "Chat", "1 berichten", "geleegd"}; }},
};

// Shared by the table of actions and by the plain tests further down, which use only its setup.
class AdminActions : public ::testing::TestWithParam<TrustCase> {
protected:
    void SetUp() override {
        // Ten days before the tournament starts, so the actions run against a pool that is still
        // open.
        clock::set_now(clock::parse("2026-06-01T12:00:00"));
        pool.piet = add_participant("Piet", "piet@example.nl", false);
        pool.anna = add_participant("Anna", "anna@example.nl", true);
        // These two predictions are what the deletion case counts and what must survive the failed
        // deletion further down.
        kp::testing::set_pred(pool.anna, "A", 0, 1, 0);
        kp::testing::set_pred(pool.anna, "A", 1, 2, 2);
        // Anna is both the administrator and the approved participant, so several actions are
        // carried out on her own row. Signing in needs her id and so comes after adding her.
        app.sign_in_as(pool.anna, "Anna", /*admin=*/true);
    }
    // Members are built in this order and destroyed in reverse, so the temporary database is there
    // before the App and outlasts it.
    kp::testing::TempDb db;
    App app;
    TrustPool pool;
};

// The log is checked to be empty after setup, so the row found at the end can only come from the
// action itself.
TEST_P(AdminActions, WritesExactlyOneRowWithTheValuesBeforeAndAfter) {
    const TrustCase& c = GetParam();
    // Calling an empty std::function throws, so cases without a setup are skipped here.
    if (c.setup) c.setup(pool);
    ASSERT_TRUE(log_rows().empty());
    const auto res = c.act(app, pool);
    // Anything below 400 passes, because a form may answer with a redirect and a JSON route with
    // 200. On failure the body is printed, since it says why the action was refused.
    ASSERT_LT(res.status, 400) << res.body;
    // Comparing the whole list checks the number of rows and their content in one go.
    EXPECT_EQ(log_rows(), std::vector<LogRow>{c.expected(pool)});
}

// The case names become test names, so they must be unique and may not contain spaces or dashes.
INSTANTIATE_TEST_SUITE_P(Trust, AdminActions, ::testing::ValuesIn(ACTIONS),
                         [](const auto& info) { return std::string(info.param.name); });

// Written with TEST_F on a parameterised fixture, so there is no parameter here and GetParam must
// not be called. Covers three ways to leave no trace: sending the same value, being refused, and
// failing halfway.
TEST_F(AdminActions, AChangeThatChangesNothingOrFailsLogsNothing) {
    kp::testing::set_result("A", 0, 2, 1);
    // The widget sends every filled pair again: the same result is no change.
    EXPECT_EQ(app.post_json("/admin/groepen", R"({"scores": {"A_0": {"h": 2, "a": 1}}})").status, 200);
    // Refused saves store nothing and log nothing.
    EXPECT_EQ(app.post_json("/admin/groepen", R"({"scores": {"Z_9": {"h": 2, "a": 1}}})").status, 400);
    // No groups are ranked in this test, so Nederland does not belong in match 73. The refusal may
    // come as a status or as a flag in the answer; both are accepted.
    const auto inconsistent = app.post_json("/admin/knockout", R"({"matches": {"73": {"h": 1, "a": 0, "pen": null, "winner": "Nederland"}}})");
    EXPECT_TRUE(contains(inconsistent.body, "\"ok\":false") || inconsistent.status == 400) << inconsistent.body;
    EXPECT_TRUE(log_rows().empty());

    // A change that fails after its log row was written takes the row with it.
    exec("CREATE TRIGGER refuse_delete BEFORE DELETE ON participants BEGIN SELECT RAISE(ABORT, 'refused'); END");
    // The trigger stops the last step of the deletion. Everything before it is in the same
    // transaction and is rolled back together with the log row.
    EXPECT_EQ(app.post(path_of(pool.anna, "/verwijder"), {}).status, 500);
    EXPECT_TRUE(log_rows().empty());
    // Both predictions from SetUp are still there, so the rollback covered the participant's data
    // and not only the log.
    EXPECT_EQ(count_of("SELECT COUNT(*) FROM match_preds WHERE participant_id = " + std::to_string(pool.anna)), 2);
}

// One click on the button fills eight slots, and each gets a row of its own, so a later change to
// one slot can be followed separately.
TEST_F(AdminActions, TheAutomaticBestThirdsLogOneRowPerSlotItFills) {
    // Every group decided in draw order: the earlier-drawn team wins each match 1-0.
    std::vector<storage::ScoreRow> rows;
    for (const auto& [grp, matches] : tournament::GROUP_MATCHES) {
        const auto& teams = tournament::GROUPS.at(grp);
        const auto pos = [&](const std::string& t) { return std::find(teams.begin(), teams.end(), t) - teams.begin(); };
        // The later-drawn team gets 0 and the earlier one 1, whichever side is at home. Each
        // group's third is then the third team drawn, with one win.
        for (int i = 0; i < 6; ++i) rows.push_back({grp, i, pos(matches[i].home) < pos(matches[i].away) ? 1 : 0,
                                                    pos(matches[i].home) < pos(matches[i].away) ? 0 : 1});
    }
    {
        // The block closes this connection before the App handles the request. Ranking comes after
        // storing because it works from the stored results, and the choice of best thirds needs
        // the rankings.
        auto d = storage::get_db();
        storage::store_match_results(d, rows);
        storage::rerank_group_results(d);
    }
    app.post("/admin/sync", {{"action", "auto_best3"}});
    const auto picks = storage::read_best3(storage::BEST3_PICKS);
    // An ASSERT, because picks.at below would throw on a missing slot.
    ASSERT_EQ(picks.size(), 8u);
    std::vector<LogRow> expected;
    // The rows are expected in the order of best3_slots, so the log must be written in slot order
    // too.
    for (const auto& slot : tournament::best3_slots())
        expected.push_back({"best3", "Wedstrijd " + std::to_string(slot.id) + " (beste nummer 3)", "—", picks.at(slot.id)});
    EXPECT_EQ(log_rows(), expected);
    app.post("/admin/sync", {{"action", "auto_best3"}});  // the same assignment again changes nothing
    EXPECT_EQ(log_rows().size(), 8u);
}

// Calls save_admin_settings directly, without the pages, to test what it compares, masks and
// shortens.
TEST_F(AdminActions, SettingsPagesLogOnlyWhatChangesWithoutSecretsAndCutLongValues) {
    // inleg already is 10, so of the two values sent only the percentage appears in the row.
    storage::save_admin_settings(storage::AdminAction::Prizes, {{"inleg", "10"}, {"pct_1e", "50"}});
    // The log gets a mask, while the setting itself must be stored unchanged; both are checked
    // below.
    storage::save_admin_settings(storage::AdminAction::AdminPassword, {{"admin_password_hash", "$argon2id$v=19$geheim"}});
    storage::save_admin_settings(storage::AdminAction::Logo, {{"navbar_logo_url", "data:image/png;base64," + std::string(1000, 'A')}});
    storage::save_admin_settings(storage::AdminAction::Port, {{"app_port", "5000"}});
    storage::save_admin_settings(storage::AdminAction::Port, {{"app_port", "5000"}});  // unchanged: no row
    const auto rows = log_rows();
    // Five saves give four rows, since the second save of the port changes nothing. ASSERT,
    // because the rows are read by index next.
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0], (LogRow{"prizes", "Instellingen", "pct_1e: 45", "pct_1e: 50"}));
    EXPECT_EQ(rows[1], (LogRow{"admin_password", "Instellingen", "admin_password_hash: —",
                               "admin_password_hash: •••••••• (gewijzigd)"}));
    // Long values are cut after 60 characters: the prefix takes 22, leaving room for 38 letters.
    // The number in brackets is the full length, 22 + 1000 = 1022.
    EXPECT_EQ(rows[2].after, "navbar_logo_url: data:image/png;base64," + std::string(38, 'A') + "… (1022 tekens)");
    EXPECT_EQ(rows[3], (LogRow{"port", "Instellingen", "app_port: —", "app_port: 5000"}));
    EXPECT_EQ(storage::get_setting_val("pct_1e"), "50");
    EXPECT_EQ(storage::get_setting_val("admin_password_hash"), "$argon2id$v=19$geheim");
}

// 150 rows make one full page and one half page. Odd numbers are payments and even ones approvals,
// 75 of each.
TEST_F(AdminActions, TheLogPageIsTheAdministratorsNewestFirstByKindAHundredAPage) {
    {
        auto d = storage::get_db();
        // One transaction for all 150 rows. Without the commit at the end SQLiteCpp would roll
        // them back when tx goes out of scope, and the pages would be empty.
        SQLite::Transaction tx(sqlite(d));
        for (int i = 1; i <= 150; ++i)
            storage::log_admin(d, i % 2 ? storage::AdminAction::Payment : storage::AdminAction::Approve,
                               "<b>Deelnemer " + std::to_string(i) + "</b>", "oud", "nieuw");
        tx.commit();
    }
    // A second App has its own session and is not signed in, so it is sent to the login page.
    App visitor;
    EXPECT_EQ(App::header(visitor.get("/admin/logboek"), "Location"), "/admin/login");

    const std::string first = app.get("/admin/logboek").body;
    // The names contain tags on purpose: they must arrive escaped. The escaped bracket after the
    // number also makes the searches exact, as "Deelnemer 1&lt;" does not match Deelnemer 150.
    EXPECT_TRUE(contains(first, "&lt;b&gt;Deelnemer 150&lt;/b&gt;"));
    EXPECT_FALSE(contains(first, "<b>Deelnemer"));
    EXPECT_LT(first.find("Deelnemer 150&lt;"), first.find("Deelnemer 149&lt;"));
    // The first page runs from 150 down to 51, so 51 is the last row on it and 50 the first on the
    // next.
    EXPECT_TRUE(contains(first, "Deelnemer 51&lt;"));
    EXPECT_FALSE(contains(first, "Deelnemer 50&lt;"));
    EXPECT_TRUE(contains(first, "href=\"/admin/logboek?pagina=2\""));

    const std::string second = app.get("/admin/logboek?pagina=2").body;
    EXPECT_TRUE(contains(second, "Deelnemer 50&lt;"));
    EXPECT_TRUE(contains(second, "Deelnemer 1&lt;"));
    // Row 1 is the end of the list, so page 2 offers no further page.
    EXPECT_FALSE(contains(second, "pagina=3"));

    // The filter applies before the rows are divided into pages, so the newest payment, 149, comes
    // first and approval 150 is gone.
    const std::string payments = app.get("/admin/logboek?soort=payment").body;
    EXPECT_TRUE(contains(payments, "Deelnemer 149&lt;"));
    EXPECT_FALSE(contains(payments, "Deelnemer 150&lt;"));
    EXPECT_TRUE(contains(payments, "<option value=\"payment\" selected>"));
    EXPECT_FALSE(contains(payments, "pagina=2"));  // 75 payments fit on one page

    // An unknown kind, a negative page, a number too large for 64 bits and plain text: each must
    // give a normal page with status 200, not an error.
    for (const std::string bad : {"/admin/logboek?soort=%27%20OR%201=1", "/admin/logboek?pagina=-4",
                                  "/admin/logboek?pagina=99999999999999999999", "/admin/logboek?pagina=abc"}) {
        const auto res = app.get(bad);
        EXPECT_EQ(res.status, 200) << bad;
        EXPECT_TRUE(contains(res.body, "Deelnemer 150&lt;") || contains(res.body, "Pagina")) << bad;
    }
    // An unknown kind falls back to all kinds and says so, so that an unfiltered list is not
    // mistaken for a filtered one.
    EXPECT_TRUE(contains(app.get("/admin/logboek?soort=nee").body, "Onbekende soort — alle soorten getoond."));
    EXPECT_TRUE(contains(app.get("/admin").body, "href=\"/admin/logboek\""));
}

// The clock starts on the first day of the tournament, because a synchronisation run before that
// day reads nothing.
class Corrections : public ::testing::Test {
protected:
    void SetUp() override { clock::freeze(clock::make(2026, 6, 11, 12, 0, 0)); }
    kp::testing::TempDb db;
    App app;
};

// Changes one match by hand, by synchronisation and by plain SQL, and one knock-out match, so that
// no way of changing a result goes unrecorded. The score moves 1–0, 1–1, 2–0, 3–0, and each step
// must appear with its old and new value.
TEST_F(Corrections, EveryPathThatChangesAStoredResultIsListedAndAFirstEntryIsNot) {
    const long long admin = add_participant("Org", "org@example.nl");
    app.sign_in_as(admin, "Org", /*admin=*/true);
    // The ASSERT leaves only this lambda, not the test; a refused save is reported and the test
    // goes on.
    const auto save = [&](const char* body) { ASSERT_EQ(app.post_json("/admin/groepen", body).status, 200); };

    save(R"({"scores": {"A_0": {"h": 1, "a": 0}}})");  // first entry
    save(R"({"scores": {"A_0": {"h": 1, "a": 0}}})");  // stored again, unchanged
    // Read by a visitor without an account: the corrections are public, and two saves of the same
    // score are no correction.
    EXPECT_TRUE(contains(App().get("/correcties").body, "Er zijn nog geen uitslagen gecorrigeerd."));

    // Each change gets its own time, so that the page can be checked for the moment of the change.
    clock::freeze(clock::make(2026, 6, 11, 23, 5, 0));
    save(R"({"scores": {"A_0": {"h": 1, "a": 1}}})");  // by hand
    // A later synchronisation run reads Mexico 2-0 South Africa.
    kp::testing::FakeFeeds fake(nlohmann::json{{"espn", {{"20260611", {{"file", "espn_group_day.json"}}}}}});
    clock::freeze(clock::make(2026, 6, 12, 8, 0, 0));
    sync::run_sync(fake.feeds());
    // A change made behind the program's back, and a knock-out winner changed.
    exec("UPDATE match_results SET home_goals = 3 WHERE grp = 'A' AND match_idx = 0");
    // The first winner of match 89 is a first entry and not listed; the second call replaces both
    // score and winner and is.
    kp::testing::set_ko_result(89, "Nederland", 1, 0);
    kp::testing::set_ko_result(89, "Brazilie", 1, 1);

    const std::string page = App().get("/correcties").body;
    // Gives the position of a text on the page for the order checks below. A missing text is
    // reported here by name.
    const auto at = [&](const std::string& s) {
        const auto p = page.find(s);
        EXPECT_NE(p, std::string::npos) << s;
        return p;
    };
    const auto by_hand = at("<s>1–0</s></td><td class=\"text-center fw-bold\">1–1</td>");
    const auto by_sync = at("<s>1–1</s></td><td class=\"text-center fw-bold\">2–0</td>");
    const auto by_sql = at("<s>2–0</s></td><td class=\"text-center fw-bold\">3–0</td>");
    const auto ko = at("<s>1–0 → Nederland</s></td><td class=\"text-center fw-bold\">1–1 → Brazilie</td>");
    // The clock was not moved after the synchronisation run, so the order of the last three
    // changes has to come out right without a new time being set between them.
    EXPECT_LT(ko, by_sql);  // newest first
    EXPECT_LT(by_sql, by_sync);
    EXPECT_LT(by_sync, by_hand);
    EXPECT_TRUE(contains(page, "11 Jun 2026 23:05:00"));
    EXPECT_TRUE(contains(page, "12 Jun 2026 08:00:00"));
    EXPECT_TRUE(contains(page, A_0));
    EXPECT_TRUE(contains(page, "Wedstrijd 89"));
    // By hand, by synchronisation, by SQL and the knock-out match. The other matches in the day
    // file were first entries and add nothing.
    EXPECT_EQ(count_of("SELECT COUNT(*) FROM result_corrections"), 4);
    EXPECT_TRUE(contains(App().get("/schema").body, "href=\"/correcties\""));
}

// The address comes from the deployment configuration and not from the request, and both pages
// must show the same one.
TEST_F(Corrections, TheAdministratorsDashboardAndInvitationShowTheAddressWithItsCode) {
    const long long admin = add_participant("Org", "org@example.nl");
    app.sign_in_as(admin, "Org", /*admin=*/true);
    // site_address is a function that is called again for later pages: replacing it further down
    // changes the next answer without building a new App.
    app.config().deployment.site_address = [] { return std::string("http://192.168.1.20:5000/"); };
    // Differs from the default of 10, so the invitation must read the stored stake.
    storage::save_setting_val("inleg", "15");

    const std::string dash = app.get("/admin").body;
    EXPECT_TRUE(contains(dash, "<a href=\"http://192.168.1.20:5000/\" data-address>http://192.168.1.20:5000/</a>"));
    // The picture of the address is part of the page itself as inline SVG, so no separate image
    // has to be fetched.
    EXPECT_TRUE(contains(dash, "<svg xmlns=\"http://www.w3.org/2000/svg\""));
    EXPECT_TRUE(contains(dash, "href=\"/admin/uitnodiging\""));
    EXPECT_FALSE(contains(dash, "Geen netwerkadres gevonden"));

    const std::string invite = app.get("/admin/uitnodiging").body;
    EXPECT_TRUE(contains(invite, "€ 15"));
    EXPECT_TRUE(contains(invite, "11 June 2026 om 20:00"));
    EXPECT_TRUE(contains(invite, "http://192.168.1.20:5000/"));
    EXPECT_TRUE(contains(invite, "class=\"kp-invite-logo\""));  // the seeded logo
    // The invitation belongs to the administrator; a visitor is sent to the login page.
    EXPECT_EQ(App::header(App().get("/admin/uitnodiging"), "Location"), "/admin/login");

    // An address on localhost is of no use to anyone on another device, so the invitation must
    // then say that no network address was found.
    app.config().deployment.site_address = [] { return std::string("http://localhost:5000/"); };
    EXPECT_TRUE(contains(app.get("/admin/uitnodiging").body, "Geen netwerkadres gevonden"));
}

}  // namespace
