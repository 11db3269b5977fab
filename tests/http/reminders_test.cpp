// Reminders: who is incomplete, the planned moments the scheduler sends, and the reminders page
// with its five actions, sendings going through the scheduler's thread to a real SMTP server.
#include <gtest/gtest.h>

#include <thread>

#include "admin/reminders.hpp"
#include "storage/settings.hpp"
#include "support/app.hpp"
#include "support/fake_smtp.hpp"
#include "support/fill.hpp"
#include "util/clock.hpp"

namespace {

using namespace kp;
using kp::testing::add_participant;
using kp::testing::contains;
using kp::testing::exec;
using kp::testing::FakeSmtp;

// Stores `matches` scores, `groups` rankings and `ko` knock-out rows, the first `empty_winners` of
// them without a winner.
void fill(long long pid, int matches, int groups, int ko, int empty_winners = 0) {
    const std::string id = std::to_string(pid);
    // The recursive query counts i from 0 to 71 and the last WHERE keeps the first `matches` of
    // them. Group and index follow from i: 13 gives char(67), which is C, and index 1. The series
    // ends at 71, so a larger number still stores 72 rows.
    exec("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 71) "
         "INSERT INTO match_preds (participant_id, grp, match_idx, home_goals, away_goals) "
         "SELECT " + id + ", char(65 + i / 6), i % 6, 1, 0 FROM n WHERE i < " + std::to_string(matches));
    // The same device for the twelve groups, 0 to 11 becoming A to L. The four positions are dummy
    // names, as these tests only need the row to be there.
    exec("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 11) "
         "INSERT INTO group_preds (participant_id, grp, pos1, pos2, pos3, pos4) "
         "SELECT " + id + ", char(65 + i), 'a', 'b', 'c', 'd' FROM n WHERE i < " + std::to_string(groups));
    // Knock-out ids run from 73 to 103, so 31 rows are a full set. The CASE leaves the winner
    // empty for the lowest ids: with `empty_winners` 1 that is match 73 alone. Together with 72
    // and 12 this makes a complete participant.
    exec("WITH RECURSIVE n(i) AS (SELECT 73 UNION ALL SELECT i + 1 FROM n WHERE i < 103) "
         "INSERT INTO ko_preds (participant_id, match_id, home_goals, away_goals, penalty_winner, winner) "
         "SELECT " + id + ", i, 1, 0, '', CASE WHEN i < " + std::to_string(73 + empty_winners) +
         " THEN '' ELSE 'X' END FROM n WHERE i < " + std::to_string(73 + ko));
}

void configure(const FakeSmtp& server) {
    // TLS is off because the fake server offers none. A test that wants another host, port or TLS
    // mode has to save it after this call, which would otherwise overwrite it.
    storage::save_setting_vals({{"smtp_host", "127.0.0.1"}, {"smtp_port", std::to_string(server.port())},
                                {"smtp_tls", "0"}, {"smtp_from", "pool@kopbalpot.test"}, {"site_url", "http://pool.lan:5000"}});
}

class Reminders : public ::testing::Test {
protected:
    // Members are built in this order and destroyed in reverse, so the database is there before
    // the App and outlives it.
    kp::testing::TempDb db;
    kp::testing::App app;
};

TEST_F(Reminders, IncompleteAreApprovedParticipantsLackingAPartInIdOrder) {
    const long long complete = add_participant("Compleet", "c@x.nl");
    fill(complete, 72, 12, 31);
    const long long no_ko_winner = add_participant("Bijna", "b@x.nl");
    // All 31 rows exist but one has no winner. The expected count of 30 below shows that a
    // knock-out row counts only when its winner is filled in.
    fill(no_ko_winner, 72, 12, 31, /*empty_winners=*/1);
    const long long nothing = add_participant("Niets", "n@x.nl");
    // This participant has filled in nothing either, so only the missing approval keeps it off the
    // list.
    const long long pending = add_participant("Wacht", "w@x.nl", /*approved=*/false);
    const long long some = add_participant("Deels", "d@x.nl");
    // All groups are filled, so only the matches and the knock-out part may be named as missing.
    fill(some, 10, 12, 0);
    (void)pending;

    const auto list = admin::_get_incomplete_participants();
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].id, no_ko_winner);
    EXPECT_EQ(list[0].missing, (std::vector<std::string>{"ko"}));
    EXPECT_EQ(list[0].ko, 30);
    EXPECT_EQ(list[1].id, nothing);
    // The order of the parts is fixed as well: matches, groups, knock-out. The comparison is on
    // the whole vector.
    EXPECT_EQ(list[1].missing, (std::vector<std::string>{"wedstrijden", "groepen", "ko"}));
    EXPECT_EQ(list[2].id, some);
    EXPECT_EQ(list[2].missing, (std::vector<std::string>{"wedstrijden", "ko"}));
    EXPECT_EQ(list[2].mp, 10);
    EXPECT_EQ(list[2].email, "d@x.nl");
}

TEST_F(Reminders, APlannedMomentIsSentByTheFirstCycleFromItOnAndOnlyOnce) {
    FakeSmtp server;
    configure(server);
    add_participant("Anna", "anna@x.nl");
    // The fake server refuses this address. That gives one delivery and one error in the same
    // sending.
    add_participant("Weigeraar", "weiger@x.nl");
    // A complete participant gets no reminder and is not in the count of 2 checked below.
    fill(add_participant("Klaar", "klaar@x.nl"), 72, 12, 31);
    // The schedule is stored as JSON, each moment with an id and a local time to the minute. The
    // sent log uses that id as its key.
    storage::save_setting_vals({{"reminder_schedule_enabled", "1"},
                                {"reminder_schedule", R"([{"id": "2026-06-10T18:00", "send_at": "2026-06-10T18:00"}])"}});

    // One minute early nothing may go out, and the moment may not be written to the log either, or
    // it would be passed over at 18:00.
    clock::freeze(clock::make(2026, 6, 10, 17, 59));
    admin::_scheduler_send_reminders("");
    EXPECT_TRUE(server.mails().empty());
    EXPECT_EQ(storage::get_setting_val("reminder_sent_log", "{}"), "{}");

    clock::freeze(clock::make(2026, 6, 10, 18, 0));
    admin::_scheduler_send_reminders("");
    ASSERT_EQ(server.mails().size(), 1u);
    EXPECT_EQ(server.mails()[0]["rcpt_tos"][0], "anna@x.nl");
    // The log is read without a default here, so it must really have been stored by the cycle
    // above.
    const auto log = nlohmann::json::parse(storage::get_setting_val("reminder_sent_log"));
    const auto& entry = log["2026-06-10T18:00"];
    EXPECT_EQ(entry["sent_at"], "2026-06-10T18:00");
    EXPECT_EQ(entry["count"], 2) << "attempted, not only delivered";
    ASSERT_EQ(entry["errors"].size(), 1u);
    EXPECT_TRUE(kp::text::starts_with(entry["errors"][0].get<std::string>(), "Weigeraar: SMTP fout: ")) << entry;

    // Four hours later the moment is still in the past. Only its entry in the log keeps it from
    // being sent again.
    clock::freeze(clock::make(2026, 6, 10, 22, 0));
    admin::_scheduler_send_reminders("");
    EXPECT_EQ(server.mails().size(), 1u);
}

TEST_F(Reminders, NothingIsSentWhileSwitchedOffWithoutHostOrWithUnreadableValues) {
    FakeSmtp server;
    add_participant("Anna", "anna@x.nl");
    clock::freeze(clock::make(2026, 6, 10, 18, 0));
    // This moment lies nine days before the frozen time and Anna is incomplete, so it would be
    // sent if the setting under test did not stop it.
    const std::string due = R"([{"id": "a", "send_at": "2026-06-01T10:00"}])";
    const std::vector<std::vector<std::pair<std::string, std::string>>> cases{
        {{"reminder_schedule_enabled", "0"}, {"reminder_schedule", due}},
        {{"reminder_schedule_enabled", "1"}, {"reminder_schedule", due}, {"smtp_host", ""}},
        {{"reminder_schedule_enabled", "1"}, {"reminder_schedule", "{kapot"}},
        {{"reminder_schedule_enabled", "1"}, {"reminder_schedule", due}, {"reminder_sent_log", "[1]"}},
        {{"reminder_schedule_enabled", "1"}, {"reminder_schedule", R"([{"id": "b", "send_at": ""}, 5])"}},
    };
    for (const auto& values : cases) {
        // The second case empties the host, so the working server is put back before each case.
        // The case's own values go on top and must be saved after it.
        configure(server);
        storage::save_setting_vals(values);
        admin::_scheduler_send_reminders("");  // never throws
    }
    // One check after the loop is enough, since all cases share the same server and its mails add
    // up.
    EXPECT_TRUE(server.mails().empty());
}

// The page, with sendings on a real scheduler thread.
class ReminderPage : public Reminders {
protected:
    sync::Scheduler scheduler{[] {}, {}};
    void SetUp() override {
        // The App gets a bare pointer to the scheduler, so the scheduler has to exist for as long
        // as requests are handled. Starting it before the first post lets a sending job be carried
        // out.
        app.config().deployment.scheduler = &scheduler;
        scheduler.start();
        app.sign_in_as(1, "beheer", /*admin=*/true);
    }
    web::Response post(const std::multimap<std::string, std::string>& form) { return app.post("/admin/herinnering", form); }
    static std::string location(const web::Response& r) { return kp::testing::App::header(r, "Location"); }
    // The page a job's redirect leads to, once the job is done.
    std::string outcome_page(const web::Response& r) {
        // Waits at most 600 times 50 ms, so 30 seconds. After that the page is fetched anyway, and
        // a job that hangs shows up as a failed text check instead of a test that never ends. It
        // looks at the last job only, so ask for the outcome before posting the next one.
        for (int i = 0; i < 600 && !scheduler.last_job().done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return app.get(location(r)).body;
    }
};

TEST_F(ReminderPage, OnlyTheAdministratorReachesIt) {
    // The fixture's own app is signed in as administrator, so a separate App without a sign-in
    // plays the visitor.
    kp::testing::App visitor;
    EXPECT_EQ(visitor.get("/admin/herinnering").status, 302);
    EXPECT_EQ(visitor.post("/admin/herinnering", {{"action", "clear_log"}}).status, 302);
    EXPECT_EQ(kp::testing::App::header(visitor.get("/admin/herinnering/status"), "Location"), "/admin/login");
}

TEST_F(ReminderPage, SavingSmtpStoresThePasswordProtectedAndAnEmptyFieldKeepsIt) {
    const std::multimap<std::string, std::string> form{
        {"action", "save_smtp"}, {"smtp_host", " smtp.voorbeeld.nl "}, {"smtp_port", "465"}, {"smtp_user", "pool"},
        {"smtp_pass", "Geheim!123"}, {"smtp_from", "pool@voorbeeld.nl"}, {"smtp_tls", "ssl"}, {"site_url", "http://pool.lan:5000"}};
    auto r = post(form);
    EXPECT_EQ(location(r), "/admin/herinnering?ok=SMTP-instellingen%20opgeslagen.");
    // The host was posted with a space on either side and is stored without them.
    EXPECT_EQ(storage::get_setting_val("smtp_host"), "smtp.voorbeeld.nl");
    const std::string stored = storage::get_setting_val("smtp_pass");
    // The prefix marks the protected form, so the password is not stored as it was typed.
    EXPECT_TRUE(kp::text::starts_with(stored, "enc1:")) << stored;

    auto again = form;
    // The rest of the form stays the same. Equality with the earlier stored text then shows that
    // the empty field left the password alone.
    again.find("smtp_pass")->second = "";
    post(again);
    EXPECT_EQ(storage::get_setting_val("smtp_pass"), stored);

    const std::string page = app.get("/admin/herinnering").body;
    // The dots tell the administrator that a password is stored. Neither the typed text nor its
    // protected form may reach the page, which the last two checks look at.
    EXPECT_TRUE(contains(page, "placeholder=\"••••••••\""));
    EXPECT_FALSE(contains(page, "data-outcome")) << "no outcome asked for, none shown";
    EXPECT_TRUE(contains(page, "value=\"smtp.voorbeeld.nl\""));
    EXPECT_TRUE(contains(page, "<option value=\"ssl\" selected>"));
    EXPECT_FALSE(contains(page, "Geheim!123"));
    EXPECT_FALSE(contains(page, stored));
}

TEST_F(ReminderPage, InvalidSmtpSettingsAreRefusedWholeWithAMessage) {
    // An old host is stored first and nearly every form below carries a valid new one. If the old
    // host is still there at the end, no refused form was saved in part.
    storage::save_setting_val("smtp_host", "oud.voorbeeld.nl");
    const std::multimap<std::string, std::string> good{
        {"action", "save_smtp"}, {"smtp_host", "smtp.voorbeeld.nl"}, {"smtp_port", "587"}, {"smtp_user", ""},
        {"smtp_pass", ""}, {"smtp_from", "pool@voorbeeld.nl"}, {"smtp_tls", "1"}, {"site_url", "https://pool.nl"}};
    // Each case spoils one field of the good form. The ports 0 and 65536 lie just outside the
    // valid range, the line break in the sender would start a header of its own, and the last user
    // name is not valid UTF-8.
    const std::pair<const char*, const char*> cases[] = {
        {"smtp_port", "abc"}, {"smtp_port", "0"}, {"smtp_port", "65536"}, {"smtp_tls", "geen"},
        {"smtp_from", "a@b.c\r\nBcc: x@y.z"}, {"smtp_host", "smtp\x01.nl"}, {"site_url", "javascript:alert(1)"},
        {"site_url", ""}, {"smtp_user", "\xff\xfe"},
    };
    for (const auto& [field, value] : cases) {
        auto form = good;
        form.find(field)->second = value;
        const std::string to = location(post(form));
        // The prefix is exactly 23 characters long, so a longer address means that there is a
        // message behind "err=".
        EXPECT_TRUE(kp::text::starts_with(to, "/admin/herinnering?err=") && to.size() > 23) << field << ": " << to;
    }
    EXPECT_EQ(storage::get_setting_val("smtp_host"), "oud.voorbeeld.nl");
}

TEST_F(ReminderPage, SendingNowGoesToTheTickedIncompleteParticipantsOnTheSchedulerThread) {
    FakeSmtp server;
    // Nothing is configured yet, so the request is refused at once and no job is made.
    EXPECT_EQ(location(post({{"action", "send_now"}, {"pids", "1"}})), "/admin/herinnering?err=SMTP%20niet%20geconfigureerd.");
    configure(server);
    const long long anna = add_participant("Anna <i>", "anna@x.nl");
    const long long bert = add_participant("Bert", "bert@x.nl");
    const long long klaar = add_participant("Klaar", "klaar@x.nl");
    fill(klaar, 72, 12, 31);

    // With SMTP set up but nobody ticked the redirect carries an empty message, and again no job.
    EXPECT_EQ(location(post({{"action", "send_now"}})), "/admin/herinnering?err=");
    // Of these four values only one mail may result: Anna counts once although she is ticked
    // twice, Klaar is already complete, and "x" is no id. Bert is incomplete but not ticked, so he
    // gets none.
    const auto r = post({{"action", "send_now"}, {"pids", std::to_string(anna)}, {"pids", std::to_string(anna)},
                         {"pids", std::to_string(klaar)}, {"pids", "x"}});
    EXPECT_TRUE(kp::text::starts_with(location(r), "/admin/herinnering?job=")) << location(r);
    const std::string page = outcome_page(r);
    EXPECT_TRUE(contains(page, "1 herinneringen verstuurd.")) << page;
    ASSERT_EQ(server.mails().size(), 1u);
    EXPECT_EQ(server.mails()[0]["rcpt_tos"][0], "anna@x.nl");
    (void)bert;

    // The list: escaped names, badges with counts, the button enabled.
    EXPECT_TRUE(contains(page, "📋 Onvolledige deelnemers (2)"));
    EXPECT_TRUE(contains(page, "<b>Anna &lt;i&gt;</b>"));
    // Anna is still on the list after her mail, because a reminder changes nothing in what she has
    // filled in.
    EXPECT_TRUE(contains(page, "✗ Wedstr. 0/72"));
    EXPECT_FALSE(contains(page, "Klaar"));
    EXPECT_FALSE(contains(page, "Configureer eerst SMTP"));

    // The connection fails, and the page reports that as a count of failures for the participants
    // ticked.
    storage::save_setting_val("smtp_port", "1");  // nothing listens there
    EXPECT_TRUE(contains(outcome_page(post({{"action", "send_now"}, {"pids", std::to_string(bert)}})), "1 mislukt."));
}

TEST_F(ReminderPage, ATestMailShowsItsOutcome) {
    FakeSmtp server;
    configure(server);
    EXPECT_TRUE(contains(outcome_page(post({{"action", "test_smtp"}, {"test_to", " ik@x.nl "}})),
                         "Test-mail verstuurd naar ik@x.nl."));
    ASSERT_EQ(server.mails().size(), 1u);
    // The first part of the message is the HTML. The test mail greets a made-up "Test", names all
    // three parts as missing, and builds its link from the stored site_url.
    const std::string html = server.mails()[0]["parts"][0]["text"];
    EXPECT_TRUE(contains(html, "Hoi <b>Test</b>,"));
    EXPECT_TRUE(contains(html, "wedstrijdscores groepsfase, groepsrangschikkingen, knock-out schema"));
    EXPECT_TRUE(contains(html, "href=\"http://pool.lan:5000/voorspellingen\""));

    // With this mode the sending must fail rather than go on unencrypted. The number of mails
    // staying at 1 confirms it.
    storage::save_setting_val("smtp_tls", "1");  // the fake offers no STARTTLS
    const std::string page = outcome_page(post({{"action", "test_smtp"}, {"test_to", "ik@x.nl"}}));
    EXPECT_TRUE(contains(page, "alert-danger\" data-outcome=\"err\">SMTP fout: ")) << page;
    EXPECT_EQ(server.mails().size(), 1u);
}

TEST_F(ReminderPage, ThePlanningIsStoredInFormOrderAndTheLogShowsWhatWasSent) {
    // The later moment comes first and an empty field stands between the two. The stored list
    // skips the empty one and keeps the form's order without sorting by time.
    auto r = post({{"action", "save_schedule"}, {"schedule_enabled", "1"}, {"sched_datetime", "2026-06-10T18:00"},
                   {"sched_datetime", ""}, {"sched_datetime", "2026-06-09T08:30"}});
    EXPECT_EQ(location(r), "/admin/herinnering?ok=Planning%20opgeslagen.");
    EXPECT_EQ(storage::get_setting_val("reminder_schedule_enabled"), "1");
    EXPECT_EQ(nlohmann::json::parse(storage::get_setting_val("reminder_schedule")),
              nlohmann::json::parse(R"([{"id": "2026-06-10T18:00", "send_at": "2026-06-10T18:00"},
                                         {"id": "2026-06-09T08:30", "send_at": "2026-06-09T08:30"}])"));
    // Only the second moment gets an entry, under its own id. The page therefore shows one as sent
    // and the other as still planned, and cuts the seconds off: 08:31:07 becomes 08:31.
    storage::save_setting_val("reminder_sent_log", R"({"2026-06-09T08:30": {"sent_at": "2026-06-09T08:31:07", "count": 4, "errors": []}})");
    const std::string page = app.get("/admin/herinnering").body;
    EXPECT_TRUE(contains(page, "value=\"2026-06-10T18:00\""));
    EXPECT_TRUE(contains(page, "2026-06-10 18:00</td><td><span class=\"text-secondary\">gepland"));
    EXPECT_TRUE(contains(page, "2026-06-09 08:30</td><td><span class=\"text-success\">✓ verstuurd 2026-06-09T08:31 (4 mails)"));

    // A word, a date with the right shape but impossible numbers, and a valid date with a space
    // for the T and markup behind it: all three must be refused.
    for (const char* bad : {"morgen", "2026-13-40T25:00", "2026-06-10 18:00<script>"}) {
        const std::string to = location(post({{"action", "save_schedule"}, {"sched_datetime", bad}}));
        EXPECT_TRUE(kp::text::starts_with(to, "/admin/herinnering?err=Ongeldig%20tijdstip")) << to;
    }
    // The refused forms had no schedule_enabled, which in an accepted form switches the planning
    // off. The value still being 1 shows that they changed nothing.
    EXPECT_EQ(storage::get_setting_val("reminder_schedule_enabled"), "1");

    EXPECT_EQ(location(post({{"action", "clear_log"}})), "/admin/herinnering?ok=Verzendlog%20gewist.");
    EXPECT_EQ(storage::get_setting_val("reminder_sent_log"), "{}");
    // A form without any moment or tick is valid: it switches the planning off and stores an empty
    // list.
    EXPECT_EQ(location(post({{"action", "save_schedule"}})), "/admin/herinnering?ok=Planning%20opgeslagen.");
    EXPECT_EQ(storage::get_setting_val("reminder_schedule_enabled"), "0");
    EXPECT_EQ(storage::get_setting_val("reminder_schedule"), "[]");
}

TEST_F(ReminderPage, UnreadableStoredValuesAndOutcomeTextsAreShownSafely) {
    // Two kinds of unreadable: the first is no JSON at all, the second is valid JSON but a list
    // where the log should be an object.
    storage::save_setting_vals({{"reminder_schedule", "{kapot"}, {"reminder_sent_log", "[]"}});
    // The test client hands the query on undecoded, as the server would after decoding.
    const auto r = app.get("/admin/herinnering?err=<script>alert(1)</script>");
    EXPECT_EQ(r.status, 200);
    EXPECT_TRUE(contains(r.body, "&lt;script&gt;alert(1)&lt;/script&gt;"));
    EXPECT_FALSE(contains(r.body, "<script>alert(1)"));
    EXPECT_TRUE(contains(r.body, "De opgeslagen planning is onleesbaar"));
    EXPECT_TRUE(contains(r.body, "De verzendlog is onleesbaar"));
    // No SMTP host was saved in this test, so the status shows a cross and the send button is
    // disabled, with the reason beside it.
    EXPECT_TRUE(contains(r.body, "SMTP-instellingen ❌"));
    EXPECT_TRUE(contains(r.body, "disabled>📧 Nu versturen naar geselecteerde</button>"));
    EXPECT_TRUE(contains(r.body, "⚠ Configureer eerst SMTP hierboven."));
    // There are no participants here, and an empty list gives the same text as when everybody is
    // complete.
    EXPECT_TRUE(contains(r.body, "✅ Alle deelnemers hebben alles ingevuld."));
}

}  // namespace
