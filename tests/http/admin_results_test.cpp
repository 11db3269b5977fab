// The administrator's manual results: group results with their rankings, knock-out results
// with the best-third picks, and the guard in front of both.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "storage/settings.hpp"
#include "support/app.hpp"
#include "support/fill.hpp"
#include "tournament/tournament.hpp"
#include "util/clock.hpp"

namespace {

using namespace kp;
using kp::testing::App;
using kp::testing::TempDb;
using nlohmann::json;

using kp::testing::contains;
using kp::testing::sql_int;

// Posts results as JSON to the two administrator routes and reads back what was stored: group
// scores with the rankings derived from them, and knock-out winners checked against the bracket
// that follows from those rankings and the best-third picks. Knock-out tests therefore store all
// rankings first, since the teams of a duel depend on them. Refused saves are compared with the
// earlier state, because a save must be applied completely or not at all.
class AdminResults : public ::testing::Test {
protected:
    void SetUp() override { app.sign_in_admin(); }
    // Real rankings in draw order: 73 is Zuid-Afrika v Bosnie & Herzegovina, 74 opens with Duitsland.
    static void rank_all_groups_in_draw_order() {
        // Stores the rankings themselves, without any match results, so knock-out tests get a
        // known bracket without playing the group stage.
        for (const auto& grp : tournament::group_letters()) {
            const auto& teams = tournament::GROUPS.at(grp);
            kp::testing::set_ranking_result(grp, Ranking(teams.begin(), teams.end()));
        }
    }
    // Inserts a 0-1 result directly, past the checks of the save route. This lets a test start
    // from results that the route might refuse, or that were there before a pick was made.
    static void store_ko_result(int mid, const std::string& winner) {
        auto db = storage::get_db();
        SQLite::Statement q(sqlite(db), "INSERT INTO ko_results (match_id, home_goals, away_goals, winner) VALUES (?, 0, 1, ?)");
        q.bind(1, mid);
        q.bind(2, winner);
        q.exec();
    }

    TempDb db;
    App app;
};

// The same guard answers in two ways: a page request is redirected to the login, while a JSON save
// gets 401 with a message to show. The visitor uses a separate App, because the one in the fixture
// is already signed in as administrator.
TEST_F(AdminResults, EveryRouteNeedsTheAdministrator) {
    App visitor;
    visitor.sign_in_as(kp::testing::add_participant("Anna", "anna@example.com"), "Anna");
    for (const char* path : {"/admin/groepen", "/admin/knockout"}) {
        EXPECT_EQ(App::header(visitor.get(path), "Location"), "/admin/login") << path;
        const auto save = visitor.post_json(path, R"({"scores": {"A_0": {"h": 1, "a": 0}}})");
        EXPECT_EQ(save.status, 401) << path;
        EXPECT_EQ(json::parse(save.body)["error"], "Je sessie is verlopen. Log opnieuw in.") << path;
    }
    EXPECT_EQ(sql_int("SELECT COUNT(*) FROM match_results"), 0);
}

// The key A_0 is the group and the index of the match. After 2-0 Mexico is first and Zuid-Afrika
// last; 0-3 turns that round. The two teams without a match stay in between, in the same order
// both times.
TEST_F(AdminResults, GroupResultReplacesTheOldOneAndReranks) {
    ASSERT_EQ(app.post_json("/admin/groepen", R"({"scores": {"A_0": {"h": 2, "a": 0}}})").status, 200);
    EXPECT_EQ(storage::get_group_results()["A"], (Ranking{"Mexico", "Tsjechie", "Zuid-Korea", "Zuid-Afrika"}));

    const auto res = app.post_json("/admin/groepen", R"({"scores": {"A_0": {"h": 0, "a": 3}}})");
    EXPECT_EQ(json::parse(res.body)["ok"], true);
    EXPECT_EQ(storage::get_match_results()["A"][0], (Score{0, 3}));
    // Still one row after two saves: the second save replaced the score instead of adding another.
    EXPECT_EQ(sql_int("SELECT COUNT(*) FROM match_results"), 1);
    EXPECT_EQ(storage::get_group_results()["A"], (Ranking{"Zuid-Afrika", "Tsjechie", "Zuid-Korea", "Mexico"}));
    EXPECT_EQ(storage::get_group_results().size(), 1u);
}

// The result is put in the table directly, so no ranking exists for group B yet. A save without
// scores must still compute it: the 0-2 puts Zwitserland on top and Qatar at the bottom.
TEST_F(AdminResults, EmptyScoresRerankTheGroupsThatHaveResults) {
    kp::testing::exec("INSERT INTO match_results (grp, match_idx, home_goals, away_goals) VALUES ('B', 1, 0, 2)");
    const auto res = app.post_json("/admin/groepen", R"({"scores": {}})");
    EXPECT_EQ(json::parse(res.body)["ok"], true);
    EXPECT_EQ(storage::get_group_results()["B"], (Ranking{"Zwitserland", "Bosnie & Herzegovina", "Canada", "Qatar"}));
    EXPECT_EQ(sql_int("SELECT COUNT(*) FROM match_results"), 1);
}

// Each body starts with a valid score for A_0, followed by an unknown group or a score of 40
// goals. The empty tables afterwards show that the valid part was not stored either.
TEST_F(AdminResults, InvalidGroupSaveStoresNothing) {
    for (const char* body : {R"({"scores": {"A_0": {"h": 1, "a": 0}, "Z_1": {"h": 1, "a": 0}}})",
                             R"({"scores": {"A_0": {"h": 1, "a": 0}, "B_1": {"h": 40, "a": 0}}})"}) {
        const auto res = app.post_json("/admin/groepen", body);
        EXPECT_EQ(res.status, 400) << body;
        EXPECT_EQ(json::parse(res.body)["ok"], false) << body;
    }
    EXPECT_EQ(sql_int("SELECT COUNT(*) FROM match_results"), 0);
    EXPECT_EQ(sql_int("SELECT COUNT(*) FROM group_results"), 0);
}

// While synchronisation is on, a stored score is shown as fixed text with a lock. With it off, the
// same score comes back as the value of an input, so it can be corrected by hand.
TEST_F(AdminResults, GroupPageLocksStoredResultsOnlyWhileSynchronisationIsOn) {
    app.post_json("/admin/groepen", R"({"scores": {"C_2": {"h": 3, "a": 1}}})");
    storage::save_setting_val("auto_sync_enabled", "1");
    auto res = app.get("/admin/groepen");
    EXPECT_TRUE(contains(res.body, "<title>Kopbalpot — Admin — Groepsuitslagen</title>"));
    EXPECT_TRUE(contains(res.body, "🔒 3–1"));
    EXPECT_TRUE(contains(res.body, R"("savePath":"/admin/groepen")"));
    EXPECT_TRUE(contains(res.body, "💾 Opslaan &amp; herberekenen"));

    storage::save_setting_val("auto_sync_enabled", "0");
    res = app.get("/admin/groepen");
    EXPECT_FALSE(contains(res.body, "🔒"));
    EXPECT_TRUE(contains(res.body, R"(data-key="C_2" data-side="h" value="3")"));
}

// Match 73 has a score but no winner and is skipped without an error, while 75 in the same request
// is stored. The null for pen becomes an empty string in the record.
TEST_F(AdminResults, KnockoutRecordsWithoutWinnerAreNotStored) {
    rank_all_groups_in_draw_order();
    const auto res = app.post_json("/admin/knockout", R"({"matches": {
        "73": {"h": 1, "a": 0, "pen": null, "winner": null},
        "75": {"h": 2, "a": 1, "pen": null, "winner": "Nederland"}}})");
    EXPECT_EQ(json::parse(res.body)["ok"], true);
    const KoMap stored = storage::get_ko_results();
    EXPECT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored.at(75), (KoRecord{2, 1, "", "Nederland"}));
}

// Mexico does not play in 73, which is Zuid-Afrika v Bosnie & Herzegovina. That one mistake must
// also hold back the valid result of 75 and the pick for 74.
TEST_F(AdminResults, KnockoutWinnerOutsideTheRealBracketRefusesTheSave) {
    rank_all_groups_in_draw_order();
    const auto res = app.post_json("/admin/knockout", R"({"matches": {
        "75": {"h": 2, "a": 1, "pen": null, "winner": "Nederland"},
        "73": {"h": 1, "a": 0, "pen": null, "winner": "Mexico"}}, "best3": {"74": "Qatar"}})");
    EXPECT_EQ(res.status, 400);
    EXPECT_EQ(sql_int("SELECT COUNT(*) FROM ko_results"), 0);
    EXPECT_TRUE(storage::read_best3("best3_picks").empty());
}

TEST_F(AdminResults, OneKnockoutResultIsStoredAsPlayedAndScores) {
    clock::set_now(clock::make(2026, 6, 29, 22));
    app.sign_in_admin();  // a session begun at this time
    rank_all_groups_in_draw_order();
    const long long anna = kp::testing::add_participant("Anna", "anna@example.com");
    kp::testing::set_ko_pred(anna, 73, "Zuid-Afrika");
    // What the widget sends on 29 June: the one played match, every other match without a winner.
    json matches = json::object();
    for (int mid : tournament::ko_match_ids())
        matches[std::to_string(mid)] = {{"h", nullptr}, {"a", nullptr}, {"pen", nullptr}, {"winner", nullptr}};
    // Replaces the empty record for 73 that the loop has just made, so this is the only match in
    // the request with a winner.
    matches["73"] = {{"h", 2}, {"a", 1}, {"pen", nullptr}, {"winner", "Zuid-Afrika"}};
    const auto res = app.post_json("/admin/knockout", json{{"matches", matches}, {"best3", json::object()}}.dump());
    ASSERT_EQ(res.status, 200) << res.body;
    EXPECT_EQ(storage::get_ko_results(), (KoMap{{73, KoRecord{2, 1, "", "Zuid-Afrika"}}}));
    // A new App without a session reads the public ranking, so the points must be there right
    // after the save, with no further step. Anna is the only participant, so the total found is
    // hers.
    EXPECT_TRUE(contains(App().get("/stand").body, R"(<td class="fw-bold text-success">8</td>)"));
}

// Starts from a stored pick and result for 77 that agree with each other. Each case must be
// refused with its own message and leave both as they were, which also gives the next case the
// same starting point. The third sends only a pick: it is refused because the stored winner Zweden
// would no longer play in 77.
TEST_F(AdminResults, InconsistentKnockoutResultsAreRefused) {
    rank_all_groups_in_draw_order();
    struct Case {
        const char* name;
        const char* body;
        const char* error;
    };
    const Case cases[] = {
        {"a round of 16 before its sources are played",
         R"({"matches": {"89": {"h": 1, "a": 0, "pen": null, "winner": "Zuid-Afrika"}}})",
         "Zuid-Afrika speelt niet in duel #89."},
        {"a best-third slot without its pick", R"({"matches": {"74": {"h": 0, "a": 1, "pen": null, "winner": "Qatar"}}})",
         "Qatar speelt niet in duel #74."},
        {"a pick that leaves the stored result behind", R"({"best3": {"77": "Australie"}})",
         "Zweden speelt niet in duel #77."},
    };
    storage::write_best3("best3_picks", {{77, "Zweden"}});
    store_ko_result(77, "Zweden");
    for (const auto& c : cases) {
        const auto res = app.post_json("/admin/knockout", c.body);
        EXPECT_EQ(res.status, 400) << c.name;
        EXPECT_EQ(json::parse(res.body)["error"], c.error) << c.name;
        EXPECT_EQ(storage::get_ko_results(), (KoMap{{77, KoRecord{0, 1, "", "Zweden"}}})) << c.name;
        EXPECT_EQ(storage::read_best3("best3_picks"), (Best3Picks{{77, "Zweden"}})) << c.name;
    }
    // The same pick with the replayed match fits.
    EXPECT_EQ(app.post_json("/admin/knockout", R"({"best3": {"77": "Australie"},
        "matches": {"77": {"h": 0, "a": 1, "pen": null, "winner": "Australie"}}})").status, 200);
}

// The three slots show the three outcomes of a merge: 74 is not mentioned and stays, 77 is
// replaced and 79 is added. The winner of 77 must be judged by the pick sent with it, because
// under the stored pick Schotland would play there and Australie would be refused.
TEST_F(AdminResults, KnockoutChoicesMergeIntoThePicks) {
    rank_all_groups_in_draw_order();
    storage::write_best3("best3_picks", {{74, "Qatar"}, {77, "Schotland"}});
    const auto res = app.post_json("/admin/knockout", R"({"matches": {
        "77": {"h": 0, "a": 1, "pen": null, "winner": "Australie"}}, "best3": {"77": "Australie", "79": "Zweden"}})");
    EXPECT_EQ(res.status, 200) << res.body;
    EXPECT_EQ(storage::read_best3("best3_picks"), (Best3Picks{{74, "Qatar"}, {77, "Australie"}, {79, "Zweden"}}));
    EXPECT_EQ(storage::get_ko_results().at(77).winner, "Australie");
}

TEST_F(AdminResults, StoredWinnerOfAnOpenBestThirdSlotBecomesItsPick) {
    rank_all_groups_in_draw_order();
    store_ko_result(74, "Zweden");     // third of F, eligible for 74 (A/B/C/D/F)
    store_ko_result(77, "Frankrijk");  // the group winner that opens 77: no pick to infer
    store_ko_result(79, "Mexico");     // not a third-placed team
    // This GET also writes: the pick inferred for 74 is stored while the page is built. The page
    // already shows Zweden as opponent, but its best3p is still empty; only the second request
    // below has the pick there.
    const auto res = app.get("/admin/knockout");
    EXPECT_TRUE(contains(res.body, "<title>Kopbalpot — Admin — KO-resultaten</title>"));
    EXPECT_TRUE(contains(res.body, R"("74":{"t1":"Duitsland","lbl1":"Winnaar Groep E","t2":"Zweden")"));
    EXPECT_TRUE(contains(res.body, R"("best3p":{})")) << "this view still starts from the stored picks";
    EXPECT_TRUE(contains(res.body, R"(id="saveBtn")"));
    EXPECT_TRUE(contains(res.body, R"("partial":true)")) << "results are saved as they are played";
    EXPECT_EQ(storage::read_best3("best3_picks"), (Best3Picks{{74, "Zweden"}}));
    EXPECT_TRUE(contains(app.get("/admin/knockout").body, R"("best3p":{"74":"Zweden"})"));
}

// The stored text is not valid JSON, and the result for 74 would otherwise lead to an inferred
// pick, as in the test above. Storing that pick would wipe out the unreadable text, so the page
// must open and leave the setting exactly as it was.
TEST_F(AdminResults, UnreadablePicksAreShownAsNoneAndNotOverwritten) {
    rank_all_groups_in_draw_order();
    storage::save_setting_val("best3_picks", "{kapot");
    store_ko_result(74, "Zweden");
    EXPECT_EQ(app.get("/admin/knockout").status, 200);
    EXPECT_EQ(storage::get_setting_val("best3_picks"), "{kapot");
}

}  // namespace
