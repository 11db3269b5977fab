// Simulated results and demo participants: what each simulation stores and leaves alone, the
// sync page's actions and flashes, and the demo routes.
#include <gtest/gtest.h>

#include <set>

#include "storage/predictions.hpp"
#include "storage/settings.hpp"
#include "support/app.hpp"
#include "support/fill.hpp"
#include "sync/demo.hpp"
#include "sync/simulation.hpp"
#include "tournament/standings.hpp"
#include "tournament/tournament.hpp"
#include "util/clock.hpp"

namespace {

using namespace kp;
using kp::testing::App;
using kp::testing::contains;
using Form = std::multimap<std::string, std::string>;

long long count(const std::string& sql) { return storage::get_db().execAndGet(sql).getInt64(); }

class Simulation : public ::testing::Test {
protected:
    Simulation() { clock::freeze(clock::make(2026, 5, 20, 9, 30, 0)); }
    kp::testing::TempDb db;
    tournament::Rng rng{2026};
};

TEST_F(Simulation, EighteenNextDaysFillTheMatchDaysInOrderAndTheNineteenthDoesNothing) {
    const auto schedule = tournament::schedule_by_date();
    ASSERT_EQ(schedule.size(), 18u);
    long long stored = 0;
    for (const auto& [day, matches] : schedule) {
        const sync::SimulatedDay done = sync::simulate_next_day(rng);
        ASSERT_EQ(done.day, day);
        EXPECT_EQ(done.matches, int(matches.size())) << day;
        stored += static_cast<long long>(matches.size());
        EXPECT_EQ(count("SELECT COUNT(*) FROM match_results"), stored) << day;
        for (const auto& m : matches)
            EXPECT_EQ(count("SELECT COUNT(*) FROM match_results WHERE grp = '" + m.grp +
                            "' AND match_idx = " + std::to_string(m.idx) + " AND home_goals BETWEEN 0 AND 4"),
                      1)
                << m.grp << m.idx;
    }
    EXPECT_EQ(schedule.front().first, "2026-06-11");
    EXPECT_EQ(schedule.front().second.size(), 1u);
    EXPECT_EQ(count("SELECT COUNT(*) FROM group_results"), 12);

    const std::string report = storage::get_setting_val("last_sync_result");
    clock::freeze(clock::make(2026, 5, 21));
    const sync::SimulatedDay none = sync::simulate_next_day(rng);
    EXPECT_FALSE(none.day.has_value());
    EXPECT_EQ(none.matches, 0);
    EXPECT_EQ(storage::get_setting_val("last_sync"), "2026-05-20T09:30:00");
    EXPECT_EQ(storage::get_setting_val("last_sync_result"), report);
}

TEST_F(Simulation, ADayPartlyStoredIsDrawnWholeAndReported) {
    // 11 June complete; on 12 June one of its two matches stored with a score the model never draws.
    const auto schedule = tournament::schedule_by_date();
    const auto& first = schedule[0].second[0];
    const auto& second_day = schedule[1].second;
    ASSERT_EQ(second_day.size(), 2u);
    clock::freeze(clock::make(2026, 5, 1));
    kp::testing::set_result(first.grp, first.idx, 7, 7);
    kp::testing::set_result(second_day[0].grp, second_day[0].idx, 9, 9);
    clock::freeze(clock::make(2026, 5, 20, 9, 30, 0));

    const sync::SimulatedDay done = sync::simulate_next_day(rng);
    EXPECT_EQ(done.day, "2026-06-12");
    EXPECT_EQ(done.matches, 2);
    const ScoresByGroup results = storage::get_match_results();
    EXPECT_EQ(results.at(first.grp).at(first.idx), (Score{7, 7}));  // another day: left alone
    EXPECT_LE(*results.at(second_day[0].grp).at(second_day[0].idx).home, 4);
    EXPECT_EQ(count("SELECT COUNT(*) FROM match_results WHERE updated_at = '2026-05-20T09:30:00'"), 2);
    EXPECT_EQ(storage::get_setting_val("last_sync"), "2026-05-20T09:30:00");
    EXPECT_EQ(storage::get_setting_val("last_sync_result"), "Simulatie: 2 wedstrijden op 12 Jun gesimuleerd.");
    // The rankings follow the new scores.
    for (const auto& m : second_day)
        EXPECT_EQ(storage::get_group_results().at(m.grp),
                  tournament::calc_standings(m.grp, storage::get_match_results().at(m.grp)));
}

TEST_F(Simulation, TheWholeGroupStageOverwritesEveryResultAndRanksEveryGroup) {
    kp::testing::set_result("L", 5, 9, 9);
    EXPECT_EQ(sync::simulate_all_groups(rng), 72);
    EXPECT_EQ(count("SELECT COUNT(*) FROM match_results WHERE home_goals BETWEEN 0 AND 4 AND away_goals BETWEEN 0 AND 4"), 72);
    EXPECT_EQ(count("SELECT COUNT(*) FROM group_results"), 12);
    const ScoresByGroup results = storage::get_match_results();
    for (const auto& grp : tournament::group_letters())
        EXPECT_EQ(storage::get_group_results().at(grp), tournament::calc_standings(grp, results.at(grp)));
    EXPECT_EQ(storage::get_setting_val("last_sync_result"), "Simulatie: alle 72 groepswedstrijden gesimuleerd.");
}

TEST_F(Simulation, TheKnockoutStageRefusesWithoutTwelveRankingsAndWritesNothing) {
    for (const auto& grp : tournament::group_letters())
        if (grp != "L") kp::testing::set_result(grp, 0, 1, 0);
    storage::write_best3(storage::BEST3_PICKS, {{74, "Zweden"}});
    const sync::SimulatedKo done = sync::simulate_ko(rng);
    EXPECT_EQ(done.matches, 0);
    EXPECT_EQ(done.champion, "Groepsfase niet volledig — simuleer eerst de groepsfase.");
    EXPECT_EQ(count("SELECT COUNT(*) FROM ko_results"), 0);
    EXPECT_EQ(storage::read_best3(storage::BEST3_PICKS), (Best3Picks{{74, "Zweden"}}));
    EXPECT_EQ(storage::get_setting_val("last_sync"), "");
}

// Drawn slot by slot, the best thirds leave a slot without a candidate in about 3 % of the runs.
TEST_F(Simulation, EveryKnockoutRunStoresAFullConsistentBracketWithEightDistinctEligibleThirds) {
    for (unsigned seed = 0; seed < 200; ++seed) {
        tournament::Rng run(seed);
        sync::simulate_all_groups(run);
        const sync::SimulatedKo done = sync::simulate_ko(run);
        ASSERT_EQ(done.matches, 31) << "seed " << seed;
        ASSERT_EQ(count("SELECT COUNT(*) FROM ko_results WHERE winner <> ''"), 31) << "seed " << seed;

        const RankingMap rankings = storage::get_group_results();
        const Best3Picks picks = storage::read_best3(storage::BEST3_PICKS);
        std::set<std::string> teams;
        for (const auto& slot : tournament::best3_slots()) {
            ASSERT_TRUE(picks.count(slot.id)) << slot.id << ", seed " << seed;
            const auto options = tournament::get_best3_options(slot.letters, rankings);
            EXPECT_NE(std::find(options.begin(), options.end(), picks.at(slot.id)), options.end())
                << picks.at(slot.id) << " in " << slot.id << ", seed " << seed;
            teams.insert(picks.at(slot.id));
        }
        ASSERT_EQ(teams.size(), 8u) << "seed " << seed;
        ASSERT_EQ(picks.size(), 8u);

        const KoMap stored = storage::get_ko_results();
        const WinnerMap winners = storage::ko_results_winners();
        for (const auto& [mid, r] : stored) {
            const auto [t1, t2] = tournament::bracket_teams(mid, rankings, picks, winners);
            ASSERT_EQ(r.winner, *r.h > *r.a ? t1 : *r.a > *r.h ? t2 : r.pen) << mid << ", seed " << seed;
        }
        EXPECT_EQ(done.champion, stored.at(103).winner);
        EXPECT_EQ(storage::get_setting_val("last_sync_result"),
                  "Simulatie KO-fase: 31 wedstrijden. Kampioen: " + done.champion);
    }
}

// The sync page's three simulation actions, through the route table.
class SimulationActions : public Simulation {
protected:
    SimulationActions() { app.sign_in_admin(); }
    web::Flash post(const std::string& action) {
        const size_t before = app.session().flashes.size();
        const auto res = app.post("/admin/sync", {{"action", action}});
        EXPECT_EQ(res.status, 302);
        EXPECT_EQ(App::header(res, "Location"), "/admin/sync");
        EXPECT_EQ(app.session().flashes.size(), before + 1);
        return app.session().flashes.back();
    }
    App app;
};

TEST_F(SimulationActions, EachActionSaysWhatItDid) {
    EXPECT_EQ(post("sim_ko"), (web::Flash{"warning", "Groepsfase niet volledig — simuleer eerst de groepsfase."}));
    EXPECT_EQ(post("sim_day"),
              (web::Flash{"success", "✅ Gesimuleerd: 1 wedstrijden op 11 Jun 2026. Standen en punten bijgewerkt."}));
    EXPECT_EQ(post("sim_all_groups"),
              (web::Flash{"success", "✅ Volledige groepsfase gesimuleerd: 72 wedstrijden. Standen bijgewerkt."}));
    EXPECT_EQ(post("sim_day"), (web::Flash{"info", "Alle groepswedstrijden zijn al gesimuleerd."}));
    const web::Flash ko = post("sim_ko");
    EXPECT_EQ(ko, (web::Flash{"success", "✅ KO-fase gesimuleerd: 31 wedstrijden. Gesimuleerde kampioen: 🏆 " +
                                             storage::get_ko_results().at(103).winner}));
    EXPECT_TRUE(contains(app.get("/admin/sync").body, "Simulatie KO-fase: 31 wedstrijden. Kampioen: "));
}

TEST_F(SimulationActions, WithoutTheAdministratorNothingIsSimulated) {
    App visitor;
    for (const char* action : {"sim_day", "sim_all_groups", "sim_ko"}) {
        const auto res = visitor.post("/admin/sync", {{"action", action}});
        EXPECT_EQ(App::header(res, "Location"), "/admin/login") << action;
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM match_results"), 0);
}

// The pool's rankings are kept per server until the data change: simulated results must show at once.
TEST_F(SimulationActions, StandingsShowSimulatedResultsAtTheNextRequest) {
    app.post("/admin/demo", {});
    App visitor;
    const std::string before = visitor.get("/poulestanden").body;
    post("sim_all_groups");
    const std::string after = visitor.get("/poulestanden").body;
    EXPECT_NE(after, before);
    EXPECT_EQ(after, App().get("/poulestanden").body);  // a server that kept nothing
}

class Demo : public SimulationActions {
protected:
    web::Flash post_demo(const std::string& path) {
        const auto res = app.post(path, {});
        EXPECT_EQ(res.status, 302);
        EXPECT_EQ(App::header(res, "Location"), "/admin");
        return app.session().flashes.back();
    }
    // Every prediction row of the pool, as text, to tell a redraw.
    std::string predictions() {
        auto db = storage::get_db();
        std::string out;
        for (const char* sql : {"SELECT participant_id, grp, match_idx, home_goals, away_goals FROM match_preds",
                                "SELECT participant_id, match_id, home_goals, away_goals, winner FROM ko_preds"}) {
            SQLite::Statement q(db, std::string(sql) + " ORDER BY 1, 2, 3");
            while (q.executeStep())
                for (int i = 0; i < q.getColumnCount(); ++i) out += q.getColumn(i).getString() + "|";
        }
        return out;
    }
};

TEST_F(Demo, TwiceCreatesFiveThenNoneAndRedrawsTheirPredictions) {
    const std::string sign_in = ". Inloggen: wachtwoord = <code>DEMO_PASS</code>";
    EXPECT_EQ(post_demo("/admin/demo"), (web::Flash{"success", "✅ 5 nieuwe demo-deelnemers aangemaakt" + sign_in}));
    EXPECT_EQ(count("SELECT COUNT(*) FROM participants WHERE approved = 1 AND email LIKE '%@example.com'"), 5);
    EXPECT_EQ(count("SELECT COUNT(*) FROM match_preds"), 5 * 72);
    EXPECT_EQ(count("SELECT COUNT(*) FROM group_preds"), 5 * 12);
    EXPECT_EQ(count("SELECT COUNT(*) FROM ko_preds WHERE winner <> ''"), 5 * 31);
    const std::string first = predictions();

    EXPECT_EQ(post_demo("/admin/demo"),
              (web::Flash{"success", "✅ Demo-deelnemers waren al aanwezig — voorspellingen ververst" + sign_in}));
    EXPECT_EQ(count("SELECT COUNT(*) FROM participants"), 5);
    EXPECT_EQ(count("SELECT COUNT(*) FROM match_preds"), 5 * 72);
    EXPECT_EQ(count("SELECT COUNT(*) FROM ko_preds WHERE winner <> ''"), 5 * 31);
    EXPECT_NE(predictions(), first);
    // Each participant's rankings are those of their own scores.
    for (const auto& person : sync::DEMO_PARTICIPANTS) {
        const long long pid = storage::get_participant_by_email(person.email)->id;
        const ScoresByGroup scores = storage::get_match_preds(pid);
        EXPECT_EQ(storage::get_group_preds(pid), tournament::rankings_of(scores)) << person.name;
    }
}

TEST_F(Demo, ADemoParticipantSignsInWithTheConfiguredPasswordWhichNoFlashShows) {
    const web::Flash f = post_demo("/admin/demo");
    EXPECT_FALSE(contains(f.message, "demo-start"));
    App demo;
    const auto res = demo.post("/inloggen", {{"email", "Sanne.DeVries@example.com"}, {"password", "demo-start"}});
    EXPECT_EQ(App::header(res, "Location"), "/voorspellingen");
    EXPECT_EQ(demo.session().pname, "Sanne de Vries");
}

TEST_F(Demo, TheFlashNamesTheFileThatHoldsAGeneratedPassword) {
    app.config().deployment.demo_pass_location = "/var/lib/kopbalpot/demo_password";
    EXPECT_EQ(post_demo("/admin/demo").message, "✅ 5 nieuwe demo-deelnemers aangemaakt. Inloggen: wachtwoord = "
                                                "<code>/var/lib/kopbalpot/demo_password</code>");
}

TEST_F(Demo, RemovalDeletesExactlyTheDemoRows) {
    // Someone who registered with a demo address, in other letters, is that demo participant.
    const long long taken = kp::testing::add_participant("Echte Sanne", "SANNE.DEVRIES@Example.COM", false);
    const long long anna = kp::testing::add_participant("Anna", "anna@example.com");
    kp::testing::set_pred(anna, "A", 0, 2, 1);
    kp::testing::set_ko_pred(anna, 73, "Zuid-Afrika");
    kp::testing::exec("INSERT INTO chat_messages (pid, name, message, created_at) VALUES (" +
                      std::to_string(anna) + ", 'Anna', 'Hoi', '2026-05-20T09:00:00')");

    EXPECT_TRUE(contains(post_demo("/admin/demo").message, "✅ 4 nieuwe demo-deelnemers aangemaakt."));
    EXPECT_EQ(count("SELECT COUNT(*) FROM match_preds WHERE participant_id = " + std::to_string(taken)), 72);
    EXPECT_EQ(count("SELECT COUNT(*) FROM participants"), 6);

    EXPECT_EQ(post_demo("/admin/demo/verwijder"), (web::Flash{"success", "5 demo-deelnemers verwijderd."}));
    EXPECT_EQ(count("SELECT COUNT(*) FROM participants"), 1);
    EXPECT_TRUE(storage::get_participant_by_id(anna).has_value());
    EXPECT_EQ(count("SELECT COUNT(*) FROM match_preds"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM group_preds"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM ko_preds"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM match_preds WHERE participant_id = " + std::to_string(anna)), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM chat_messages"), 1);

    EXPECT_EQ(post_demo("/admin/demo/verwijder"), (web::Flash{"success", "0 demo-deelnemers verwijderd."}));
}

TEST_F(Demo, WithoutTheAdministratorNothingIsCreatedOrRemoved) {
    post_demo("/admin/demo");
    App visitor;
    for (const char* path : {"/admin/demo", "/admin/demo/verwijder"})
        EXPECT_EQ(App::header(visitor.post(path, {}), "Location"), "/admin/login") << path;
    EXPECT_EQ(count("SELECT COUNT(*) FROM participants"), 5);
}

}  // namespace
