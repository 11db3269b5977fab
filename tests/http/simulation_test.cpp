// Simulated results and demo participants: what each simulation stores and leaves alone, the
// sync page's actions and flashes, and the demo routes.
#include <gtest/gtest.h>

#include <set>

#include "storage/admin_log.hpp"
#include "storage/predictions.hpp"
#include "storage/settings.hpp"
#include "storage/sync_store.hpp"
#include "support/app.hpp"
#include "support/checked.hpp"
#include "support/fill.hpp"
#include "sync/demo.hpp"
#include "sync/simulation.hpp"
#include "tournament/standings.hpp"
#include "tournament/tournament.hpp"
#include "util/clock.hpp"
#include "util/text.hpp"

namespace {

using namespace kp;
using kp::testing::App;
using kp::testing::contains;
using Form = std::multimap<std::string, std::string>;

using kp::testing::sql_int;

// Every stored result row and the report, as text, to tell that nothing was written.
std::string count_text() {
    auto db = storage::get_db();
    std::string out;
    // The order is fixed so that equal data give equal text. Including updated_at means that a row
    // rewritten with the same score at a later clock time shows up too.
    SQLite::Statement q(sqlite(db), "SELECT grp, match_idx, home_goals, away_goals, updated_at FROM match_results ORDER BY 1, 2");
    while (q.executeStep())
        for (int i = 0; i < q.getColumnCount(); ++i) out += q.getColumn(i).getString() + "|";
    return out + storage::get_setting_val("last_sync_result");
}

class Simulation : public ::testing::Test {
protected:
    // The frozen time returns in the tests as "2026-05-20T09:30:00". With the fixed seed of the
    // generator below, the draws of a test are the same in each run.
    Simulation() { clock::freeze(clock::make(2026, 5, 20, 9, 30, 0)); }
    kp::testing::TempDb db;
    tournament::Rng rng{2026};
};

TEST_F(Simulation, EighteenNextDaysFillTheMatchDaysInOrderAndTheNineteenthDoesNothing) {
    const auto schedule = tournament::schedule_by_date();
    ASSERT_EQ(schedule.size(), 18u);
    long long stored = 0;
    // Each call must pick the first day that still has a match without a result, so the calls have
    // to follow the schedule's own order.
    for (const auto& [day, matches] : schedule) {
        const sync::SimulatedDay done = sync::simulate_next_day(rng);
        ASSERT_EQ(done.day, day);
        EXPECT_EQ(done.matches, int(matches.size())) << day;
        stored += static_cast<long long>(matches.size());
        // A running total over the whole table: if a call also filled a match of another day, the
        // count would be off at once.
        EXPECT_EQ(sql_int("SELECT COUNT(*) FROM match_results"), stored) << day;
        for (const auto& m : matches)
            EXPECT_EQ(sql_int("SELECT COUNT(*) FROM match_results WHERE grp = '" + m.grp +
                            "' AND match_idx = " + std::to_string(m.idx) + " AND home_goals BETWEEN 0 AND 4"),
                      1)
                << m.grp << m.idx;
    }
    EXPECT_EQ(schedule.front().first, "2026-06-11");
    EXPECT_EQ(schedule.front().second.size(), 1u);
    EXPECT_EQ(sql_int("SELECT COUNT(*) FROM group_results"), 12);

    const std::string report = storage::get_setting_val("last_sync_result");
    // The clock moves on a day so that a write by the nineteenth call would show as a new
    // last_sync. The report text is kept above for the same comparison.
    clock::freeze(clock::make(2026, 5, 21));
    const sync::SimulatedDay none = sync::simulate_next_day(rng);
    EXPECT_FALSE(none.day.has_value());
    EXPECT_EQ(none.matches, 0);
    EXPECT_EQ(storage::get_setting_val("last_sync"), "2026-05-20T09:30:00");
    EXPECT_EQ(storage::get_setting_val("last_sync_result"), report);
}

// The administrator's log rows of the simulations, oldest first: "subject | before | after".
std::vector<std::string> simulation_log() {
    std::vector<std::string> out;
    // Putting each row at the front turns the order round, since the log is read newest first.
    for (const auto& r : storage::read_admin_log(storage::AdminAction::Simulation, 0, 100).rows)
        out.insert(out.begin(), r.subject + " | " + r.before + " | " + r.after);
    return out;
}

TEST_F(Simulation, ADayPartlyStoredGetsOnlyItsMissingMatchDrawn) {
    // 11 June complete; on 12 June one of its two matches stored with a score the model never draws.
    const auto schedule = tournament::schedule_by_date();
    const auto& first = schedule[0].second[0];
    const auto& second_day = schedule[1].second;
    ASSERT_EQ(second_day.size(), 2u);
    // The entered results get a date of 1 May, apart from the simulation's 20 May, so that the
    // count on updated_at below can tell which rows the simulation wrote.
    clock::freeze(clock::make(2026, 5, 1));
    // 7-7 completes 11 June, which has one match, so the simulation must pass over that day.
    // Scores above 4 cannot be mistaken for drawn ones.
    kp::testing::set_result(first.grp, first.idx, 7, 7);
    kp::testing::set_result(second_day[0].grp, second_day[0].idx, 9, 9);
    clock::freeze(clock::make(2026, 5, 20, 9, 30, 0));

    const sync::SimulatedDay done = sync::simulate_next_day(rng);
    EXPECT_EQ(done.day, "2026-06-12");
    EXPECT_EQ(done.matches, 1);
    EXPECT_EQ(done.kept, 1);
    const ScoresByGroup results = storage::get_match_results();
    EXPECT_EQ(results.at(first.grp).at(first.idx), (Score{7, 7}));
    EXPECT_EQ(results.at(second_day[0].grp).at(second_day[0].idx), (Score{9, 9})) << "an entered result stays";
    EXPECT_LE(*results.at(second_day[1].grp).at(second_day[1].idx).home, 4);
    // Just the one drawn match carries the simulation's time. Had the entered 9-9 been written
    // again, even unchanged, this would be 2.
    EXPECT_EQ(sql_int("SELECT COUNT(*) FROM match_results WHERE updated_at = '2026-05-20T09:30:00'"), 1);
    EXPECT_EQ(storage::get_setting_val("last_sync"), "2026-05-20T09:30:00");
    EXPECT_EQ(storage::get_setting_val("last_sync_result"),
              "Simulatie: 1 wedstrijden op 12 Jun gesimuleerd. 1 al ingevoerde uitslag bleef staan.");
    // The log counts results per day: 1 of the 2 matches before, 2 of 2 after, of which 1 was
    // simulated.
    EXPECT_EQ(simulation_log(),
              (std::vector<std::string>{"Groepswedstrijden van 12 Jun 2026 | 1 van 2 uitslagen | 2 van 2 uitslagen (1 gesimuleerd)"}));
    // The rankings follow the new scores.
    for (const auto& m : second_day)
        EXPECT_EQ(storage::get_group_results().at(m.grp),
                  tournament::calc_standings(m.grp, storage::get_match_results().at(m.grp)));
}

TEST_F(Simulation, TheWholeGroupStageFillsOnlyMatchesWithoutAResultAndThenDoesNothing) {
    // Both entered scores have a home score above 4, outside the range of the draw, so the count
    // over 0 to 4 below finds exactly the 72 - 2 = 70 drawn matches.
    kp::testing::set_result("L", 5, 9, 9);
    kp::testing::set_result("A", 0, 8, 0);
    const sync::SimulatedGroups done = sync::simulate_all_groups(rng);
    EXPECT_EQ(done.matches, 70);
    EXPECT_EQ(done.kept, 2);
    EXPECT_EQ(storage::get_match_results().at("L").at(5), (Score{9, 9}));
    EXPECT_EQ(storage::get_match_results().at("A").at(0), (Score{8, 0}));
    EXPECT_EQ(sql_int("SELECT COUNT(*) FROM match_results WHERE home_goals BETWEEN 0 AND 4 AND away_goals BETWEEN 0 AND 4"), 70);
    EXPECT_EQ(sql_int("SELECT COUNT(*) FROM group_results"), 12);
    const ScoresByGroup results = storage::get_match_results();
    // The rankings must come from all six matches of a group, so those of A and L have to take in
    // the entered 8-0 and 9-9 as well.
    for (const auto& grp : tournament::group_letters())
        EXPECT_EQ(storage::get_group_results().at(grp), tournament::calc_standings(grp, results.at(grp)));
    EXPECT_EQ(storage::get_setting_val("last_sync_result"),
              "Simulatie: 70 groepswedstrijden gesimuleerd. 2 al ingevoerde uitslagen bleven staan.");

    // Nothing left to draw: nothing is written, not even the report or the log.
    clock::freeze(clock::make(2026, 5, 21));
    // Taken after the clock moved, so a second run that stored anything would change updated_at
    // and with it this text. last_sync is not part of the text and is checked apart.
    const std::string before = count_text();
    EXPECT_EQ(sync::simulate_all_groups(rng).matches, 0);
    EXPECT_EQ(count_text(), before);
    EXPECT_EQ(storage::get_setting_val("last_sync"), "2026-05-20T09:30:00");
    EXPECT_EQ(simulation_log(), (std::vector<std::string>{"Groepsfase | 2 van 72 uitslagen | 72 van 72 uitslagen (70 gesimuleerd)"}));
}

TEST_F(Simulation, AllGroupsOnAnEmptyPoolKeepsTheFamiliarReport) {
    // With nothing entered beforehand the report says "alle 72" and leaves out the sentence about
    // results that stayed.
    EXPECT_EQ(sync::simulate_all_groups(rng).matches, 72);
    EXPECT_EQ(storage::get_setting_val("last_sync_result"), "Simulatie: alle 72 groepswedstrijden gesimuleerd.");
}

TEST_F(Simulation, TheKnockoutStageRefusesWithoutTwelveRankingsAndWritesNothing) {
    // Group L gets no result at all, so its ranking is missing and the knock-out stage has to
    // refuse.
    for (const auto& grp : tournament::group_letters())
        if (grp != "L") kp::testing::set_result(grp, 0, 1, 0);
    // A pick stored beforehand shows that the refusal leaves the picks alone too, neither adding
    // to them nor clearing them.
    storage::write_best3(storage::BEST3_PICKS, {{74, "Zweden"}});
    EXPECT_EQ(kp::testing::reason_of(sync::simulate_ko(rng)), "Groepsfase niet volledig — simuleer eerst de groepsfase.");
    EXPECT_EQ(sql_int("SELECT COUNT(*) FROM ko_results"), 0);
    EXPECT_EQ(storage::read_best3(storage::BEST3_PICKS), (Best3Picks{{74, "Zweden"}}));
    EXPECT_EQ(storage::get_setting_val("last_sync"), "");
    EXPECT_TRUE(simulation_log().empty());
}

// Every stored knock-out result follows its teams: the rankings, the stored picks and the
// winners before it.
void expect_consistent_bracket(const std::string& context) {
    const RankingMap rankings = storage::get_group_results();
    const Best3Picks picks = storage::read_best3(storage::BEST3_PICKS);
    // A set, so a third-placed team chosen for two slots counts once and the size falls below the
    // eight checked after the loop.
    std::set<std::string> teams;
    for (const auto& slot : tournament::best3_slots()) {
        // An ASSERT, because picks.at() below would throw on a missing slot. In a helper it ends
        // just the helper, so the calling test goes on after a failure.
        ASSERT_TRUE(picks.count(slot.id)) << slot.id << ", " << context;
        // The teams that may fill this slot, given the groups in its letters and the current
        // rankings. The stored pick has to be one of them.
        const auto options = tournament::get_best3_options(slot.letters, rankings);
        EXPECT_NE(std::find(options.begin(), options.end(), picks.at(slot.id)), options.end())
            << picks.at(slot.id) << " in " << slot.id << ", " << context;
        teams.insert(picks.at(slot.id));
    }
    ASSERT_EQ(teams.size(), 8u) << context;
    ASSERT_EQ(picks.size(), 8u);

    const KoMap stored = storage::get_ko_results();
    const WinnerMap winners = storage::ko_results_winners();
    for (const auto& [mid, r] : stored) {
        // Works out both teams again from the rankings, the picks and the stored winners, so a
        // result stored for teams that do not belong in this match is caught.
        const auto [t1, t2] = tournament::bracket_teams(mid, rankings, picks, winners);
        // The higher score decides and a draw falls to the penalty winner: 2-1 requires t1, 0-5
        // requires t2 and 1-1 requires r.pen. Both goals must be present in each stored record, as
        // they are dereferenced.
        ASSERT_EQ(r.winner, *r.h > *r.a ? t1 : *r.a > *r.h ? t2 : r.pen) << mid << ", " << context;
    }
}

// Drawn slot by slot, the best thirds leave a slot without a candidate in about 3 % of the runs.
TEST_F(Simulation, EveryKnockoutRunStoresAFullConsistentBracketWithEightDistinctEligibleThirds) {
    // At a failure rate of 3 % about 6 of 200 runs would go wrong, and the chance that all of them
    // pass by luck is around 0.2 %.
    for (unsigned seed = 0; seed < 200; ++seed) {
        // Each seed needs an empty start. If the reset were refused, the run would draw around the
        // results of the seed before it and the count of 31 would fail.
        ASSERT_TRUE(storage::reset_results_unless_auto_sync());
        tournament::Rng run(seed);
        sync::simulate_all_groups(run);
        const sync::SimulatedKo done = sync::simulate_ko(run).value();
        // 16 + 8 + 4 + 2 + 1 matches; the winner of match 103 is the champion.
        ASSERT_EQ(done.matches, 31) << "seed " << seed;
        ASSERT_EQ(sql_int("SELECT COUNT(*) FROM ko_results WHERE winner <> ''"), 31) << "seed " << seed;
        expect_consistent_bracket("seed " + std::to_string(seed));
        EXPECT_EQ(done.champion, storage::get_ko_results().at(103).winner);
        EXPECT_EQ(storage::get_setting_val("last_sync_result"),
                  "Simulatie KO-fase: 31 wedstrijden. Kampioen: " + done.champion);
    }
}

TEST_F(Simulation, TheKnockoutStageDrawsAroundEnteredResultsAndPicks) {
    // The group stage comes first, because both the candidates for slot 74 and the teams of match
    // 73 follow from its rankings.
    sync::simulate_all_groups(rng);
    const RankingMap rankings = storage::get_group_results();
    // Slot 74 assigned by the administrator, match 73 entered with its second team winning 0-5.
    const auto slot74 = tournament::best3_slots()[0];
    ASSERT_EQ(slot74.id, 74);
    // Picked from the slot's own candidates, so the entered choice is a valid one and the bracket
    // check further down can hold.
    const std::string third = tournament::get_best3_options(slot74.letters, rankings).back();
    storage::write_best3(storage::BEST3_PICKS, {{74, third}});
    // No picks or winners are passed: the rankings alone settle both teams of match 73. The check
    // below would catch a team that stayed unknown.
    const auto [home73, away73] = tournament::bracket_teams(73, rankings, {}, {});
    ASSERT_FALSE(away73.empty());
    kp::testing::set_ko_result(73, away73, 0, 5);

    const sync::SimulatedKo done = sync::simulate_ko(rng).value();
    // One of the 31 matches was entered, which leaves 30 to draw and 1 kept.
    EXPECT_EQ(done.matches, 30);
    EXPECT_EQ(done.kept, 1);
    EXPECT_EQ(storage::get_ko_results().at(73), (KoRecord{0, 5, "", away73}));
    EXPECT_EQ(storage::read_best3(storage::BEST3_PICKS).at(74), third);
    expect_consistent_bracket("around entered");
    EXPECT_EQ(storage::get_setting_val("last_sync_result"),
              "Simulatie KO-fase: 30 wedstrijden. Kampioen: " + done.champion + " 1 al ingevoerde uitslag bleef staan.");
    const auto log = simulation_log();
    ASSERT_EQ(log.size(), 2u);
    // Entry 0 belongs to the group stage simulated at the start of the test, entry 1 to the
    // knock-out stage.
    EXPECT_EQ(log[1], "KO-fase | 1 van 31 uitslagen | 31 van 31 uitslagen (30 gesimuleerd), kampioen: " + done.champion);
    // The seven drawn picks are logged as the administrator's choices would be; the entered one is not.
    EXPECT_EQ(storage::read_admin_log(storage::AdminAction::Best3, 0, 100).total, 7);

    // A second run finds nothing open. It still reports the stored champion, but adds no log row,
    // so the log keeps its two.
    const sync::SimulatedKo again = sync::simulate_ko(rng).value();
    EXPECT_EQ(again.matches, 0);
    EXPECT_EQ(again.kept, 31);
    EXPECT_EQ(again.champion, done.champion);
    EXPECT_EQ(simulation_log().size(), 2u);
}

// The sync page's three simulation actions, through the route table.
class SimulationActions : public Simulation {
protected:
    // The base class is built first, so the database exists and the clock is frozen before the App
    // signs in.
    SimulationActions() { app.sign_in_admin(); }
    // Posts one action and returns the flash it left. Flashes of earlier posts can still be
    // waiting in the session, so the count must grow by exactly one and the newest is at the back.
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

TEST_F(SimulationActions, EachActionFillsWhatIsOpenAndSaysSo) {
    struct Step {
        const char* action;
        web::Flash flash;  // a message ending in "🏆 " is followed by the stored champion
    };
    // The order matters, as each step builds on what the ones before stored. The knock-out stage
    // is refused while there are no rankings, one day fills 1 match, the group stage then draws 72
    // - 1 = 71 and keeps that one, and repeats find nothing to do.
    const Step steps[] = {
        {"sim_ko", {"warning", "Groepsfase niet volledig — simuleer eerst de groepsfase."}},
        {"sim_day", {"success", "✅ Gesimuleerd: 1 wedstrijden op 11 Jun 2026. Standen en punten bijgewerkt."}},
        {"sim_all_groups", {"success", "✅ Volledige groepsfase gesimuleerd: 71 wedstrijden. Standen bijgewerkt. "
                                       "1 al ingevoerde uitslag bleef staan."}},
        {"sim_all_groups", {"info", "Alle groepswedstrijden hebben al een uitslag; er is niets gesimuleerd."}},
        {"sim_day", {"info", "Alle groepswedstrijden zijn al gesimuleerd."}},
        {"sim_ko", {"success", "✅ KO-fase gesimuleerd: 31 wedstrijden. Gesimuleerde kampioen: 🏆 "}},
        {"sim_ko", {"info", "Alle KO-wedstrijden hebben al een uitslag; er is niets gesimuleerd."}},
    };
    for (const auto& step : steps) {
        web::Flash expected = step.flash;
        // Posted before the champion is looked up, because the winner of match 103 is not stored
        // until the last stage has been simulated.
        const web::Flash got = post(step.action);
        // Flashes are HTML: "Bosnie & Herzegovina" comes as "Bosnie &amp; Herzegovina".
        if (expected.message.ends_with("🏆 ")) expected.message += text::html_escape(storage::get_ko_results().at(103).winner);
        EXPECT_EQ(got, expected) << step.action << ": " << got.message;
    }
    EXPECT_TRUE(contains(app.get("/admin/sync").body, "Simulatie KO-fase: 31 wedstrijden. Kampioen: "));
    // Three of the seven steps stored something: the day, the group stage and the first full
    // knock-out run. The refusal and the three repeats leave no log row.
    EXPECT_EQ(storage::read_admin_log(storage::AdminAction::Simulation, 0, 100).total, 3);
}

// "Alles simuleren" after two results were entered: both stay, the flash and the log say so.
TEST_F(SimulationActions, EnteredResultsSurviveSimulatingTheWholeGroupStage) {
    kp::testing::set_result("C", 2, 9, 9);
    kp::testing::set_result("H", 4, 7, 5);
    EXPECT_EQ(post("sim_all_groups"),
              (web::Flash{"success", "✅ Volledige groepsfase gesimuleerd: 70 wedstrijden. Standen bijgewerkt. "
                                     "2 al ingevoerde uitslagen bleven staan."}));
    EXPECT_EQ(storage::get_match_results().at("C").at(2), (Score{9, 9}));
    EXPECT_EQ(storage::get_match_results().at("H").at(4), (Score{7, 5}));
    // The 70 drawn rows and the 2 entered ones make up the whole group stage, with no match stored
    // twice.
    EXPECT_EQ(sql_int("SELECT COUNT(*) FROM match_results"), 72);
    const std::string log = app.get("/admin/logboek?soort=simulation").body;
    EXPECT_TRUE(contains(log, "Groepsfase")) << log;
    EXPECT_TRUE(contains(log, "72 van 72 uitslagen (70 gesimuleerd)"));
}

TEST_F(SimulationActions, AKnockoutStageWithNoOpenMatchToDrawSaysWhy) {
    // The group stage has to be complete first, or the action would stop at the refusal for
    // missing rankings and not reach the reason tested here.
    post("sim_all_groups");
    // Every round-of-32 match stored without a winner yet: no later match has its teams.
    for (const auto& m : tournament::R32) kp::testing::set_ko_result(m.id, "", 1, 1);
    EXPECT_EQ(post("sim_ko"), (web::Flash{"warning", "Geen KO-wedstrijd te simuleren: van de open wedstrijden zijn "
                                                     "de teams nog niet bekend."}));
    // Still the 16 rows entered above: the draws without a winner are neither finished nor
    // replaced, and no later round was added.
    EXPECT_EQ(sql_int("SELECT COUNT(*) FROM ko_results"), 16);
}

TEST_F(SimulationActions, WithoutTheAdministratorNothingIsSimulated) {
    App visitor;
    for (const char* action : {"sim_day", "sim_all_groups", "sim_ko"}) {
        const auto res = visitor.post("/admin/sync", {{"action", action}});
        EXPECT_EQ(App::header(res, "Location"), "/admin/login") << action;
    }
    EXPECT_EQ(sql_int("SELECT COUNT(*) FROM match_results"), 0);
}

// The pool's rankings are kept per server until the data change: simulated results must show at once.
TEST_F(SimulationActions, StandingsShowSimulatedResultsAtTheNextRequest) {
    // The demo participants give the standings scores that can change; without participants the
    // page might look the same before and after.
    app.post("/admin/demo", {});
    App visitor;
    const std::string before = visitor.get("/poulestanden").body;
    post("sim_all_groups");
    // The same App as for the first page, and not the one that ran the simulation. Rankings it
    // kept from the first request must therefore be dropped because the data changed, not because
    // it made the change itself.
    const std::string after = visitor.get("/poulestanden").body;
    EXPECT_NE(after, before);
    EXPECT_EQ(after, App().get("/poulestanden").body);  // a server that kept nothing
}

class Demo : public SimulationActions {
protected:
    // The demo routes return to /admin and not to the sync page, so post() of the base class does
    // not fit here.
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
        // Group matches and knock-out matches are in separate tables, and a redraw may show in
        // either. Sorting on the first three columns keeps the text comparable between two calls.
        for (const char* sql : {"SELECT participant_id, grp, match_idx, home_goals, away_goals FROM match_preds",
                                "SELECT participant_id, match_id, home_goals, away_goals, winner FROM ko_preds"}) {
            SQLite::Statement q(sqlite(db), std::string(sql) + " ORDER BY 1, 2, 3");
            while (q.executeStep())
                for (int i = 0; i < q.getColumnCount(); ++i) out += q.getColumn(i).getString() + "|";
        }
        return out;
    }
};

TEST_F(Demo, TwiceCreatesFiveThenNoneAndRedrawsTheirPredictions) {
    const std::string sign_in = ". Inloggen: wachtwoord = <code>DEMO_PASS</code>";
    // No location is set for the password in this App, so the flash names the setting DEMO_PASS.
    EXPECT_EQ(post_demo("/admin/demo"), (web::Flash{"success", "✅ 5 nieuwe demo-deelnemers aangemaakt" + sign_in}));
    EXPECT_EQ(sql_int("SELECT COUNT(*) FROM participants WHERE approved = 1 AND email LIKE '%@example.com'"), 5);
    // Each of the five gets a full set: 5 x 72 = 360 match scores, 5 x 12 = 60 group rankings and
    // 5 x 31 = 155 knock-out winners.
    EXPECT_EQ(sql_int("SELECT COUNT(*) FROM match_preds"), 5 * 72);
    EXPECT_EQ(sql_int("SELECT COUNT(*) FROM group_preds"), 5 * 12);
    EXPECT_EQ(sql_int("SELECT COUNT(*) FROM ko_preds WHERE winner <> ''"), 5 * 31);
    const std::string first = predictions();

    EXPECT_EQ(post_demo("/admin/demo"),
              (web::Flash{"success", "✅ Demo-deelnemers waren al aanwezig — voorspellingen ververst" + sign_in}));
    EXPECT_EQ(sql_int("SELECT COUNT(*) FROM participants"), 5);
    // The same totals as after the first time: a redraw replaces the old rows and does not add to
    // them.
    EXPECT_EQ(sql_int("SELECT COUNT(*) FROM match_preds"), 5 * 72);
    EXPECT_EQ(sql_int("SELECT COUNT(*) FROM ko_preds WHERE winner <> ''"), 5 * 31);
    EXPECT_NE(predictions(), first);
    // Each participant's rankings are those of their own scores.
    for (const auto& person : sync::DEMO_PARTICIPANTS) {
        const long long pid = storage::get_participant_by_email(person.email)->id;
        const ScoresByGroup scores = storage::get_match_preds(pid);
        // Rankings are worked out again from the stored scores, so new scores next to rankings
        // left from the first draw would fail here.
        EXPECT_EQ(storage::get_group_preds(pid), tournament::rankings_of(scores)) << person.name;
    }
}

TEST_F(Demo, ADemoParticipantSignsInWithTheConfiguredPasswordWhichNoFlashShows) {
    const web::Flash f = post_demo("/admin/demo");
    EXPECT_FALSE(contains(f.message, "demo-start"));
    App demo;
    // The address is given in mixed case, which shows that signing in does not depend on the case
    // of the letters.
    const auto res = demo.post("/inloggen", {{"email", "Sanne.DeVries@example.com"}, {"password", "demo-start"}});
    EXPECT_EQ(App::header(res, "Location"), "/voorspellingen");
    EXPECT_EQ(demo.session().pname, "Sanne de Vries");
}

TEST_F(Demo, TheFlashNamesTheFileThatHoldsAGeneratedPassword) {
    // Once a location is set, the flash names that place instead of DEMO_PASS, again without the
    // password itself.
    app.config().deployment.demo_pass_location = "/var/lib/kopbalpot/demo_password";
    EXPECT_EQ(post_demo("/admin/demo").message, "✅ 5 nieuwe demo-deelnemers aangemaakt. Inloggen: wachtwoord = "
                                                "<code>/var/lib/kopbalpot/demo_password</code>");
}

TEST_F(Demo, RemovalDeletesExactlyTheDemoRows) {
    // Someone who registered with a demo address, in other letters, is that demo participant.
    const long long taken = kp::testing::add_participant("Echte Sanne", "SANNE.DEVRIES@Example.COM", false);
    const long long anna = kp::testing::add_participant("Anna", "anna@example.com");
    // Anna is the control: a row in each prediction table and a chat message, all of which must
    // outlast the removal.
    kp::testing::set_pred(anna, "A", 0, 2, 1);
    kp::testing::set_ko_pred(anna, 73, "Zuid-Afrika");
    kp::testing::exec("INSERT INTO chat_messages (pid, name, message, created_at) VALUES (" +
                      std::to_string(anna) + ", 'Anna', 'Hoi', '2026-05-20T09:00:00')");

    // Four and not five, because one demo address is already taken. That participant is reused and
    // gets the 72 drawn predictions checked next.
    EXPECT_TRUE(contains(post_demo("/admin/demo").message, "✅ 4 nieuwe demo-deelnemers aangemaakt."));
    EXPECT_EQ(sql_int("SELECT COUNT(*) FROM match_preds WHERE participant_id = " + std::to_string(taken)), 72);
    // Anna, the participant who was already there under a demo address and the four new ones.
    EXPECT_EQ(sql_int("SELECT COUNT(*) FROM participants"), 6);

    // Five go, including the one who registered before the demo was made, as the address decides
    // who is a demo participant.
    EXPECT_EQ(post_demo("/admin/demo/verwijder"), (web::Flash{"success", "5 demo-deelnemers verwijderd."}));
    EXPECT_EQ(sql_int("SELECT COUNT(*) FROM participants"), 1);
    EXPECT_TRUE(storage::get_participant_by_id(anna).has_value());
    EXPECT_EQ(sql_int("SELECT COUNT(*) FROM match_preds"), 1);
    // Anna's single score also gave her a ranking for group A, so one row is left here as well.
    EXPECT_EQ(sql_int("SELECT COUNT(*) FROM group_preds"), 1);
    EXPECT_EQ(sql_int("SELECT COUNT(*) FROM ko_preds"), 1);
    EXPECT_EQ(sql_int("SELECT COUNT(*) FROM match_preds WHERE participant_id = " + std::to_string(anna)), 1);
    EXPECT_EQ(sql_int("SELECT COUNT(*) FROM chat_messages"), 1);

    // Removing again is no error; it reports zero.
    EXPECT_EQ(post_demo("/admin/demo/verwijder"), (web::Flash{"success", "0 demo-deelnemers verwijderd."}));
}

TEST_F(Demo, WithoutTheAdministratorNothingIsCreatedOrRemoved) {
    // The five are created first so that a removal that got through would have something to delete
    // and lower the count below.
    post_demo("/admin/demo");
    App visitor;
    for (const char* path : {"/admin/demo", "/admin/demo/verwijder"})
        EXPECT_EQ(App::header(visitor.post(path, {}), "Location"), "/admin/login") << path;
    EXPECT_EQ(sql_int("SELECT COUNT(*) FROM participants"), 5);
}

}  // namespace
