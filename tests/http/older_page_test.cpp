// Two pages of one entry form: a save from the page that no longer shows what is stored is refused
// and changes nothing, for the participant's group cards and bracket and the administrator's
// results alike; a save answers the version that the same page sends next.
#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <string>

#include "storage/predictions.hpp"
#include "storage/settings.hpp"
#include "support/app.hpp"
#include "support/fill.hpp"
#include "tournament/tournament.hpp"
#include "util/clock.hpp"

namespace {

using namespace kp;
using kp::testing::App;
using kp::testing::contains;
using kp::testing::TempDb;
using nlohmann::json;

constexpr const char* PREDICTIONS_CHANGED =
    "Je voorspellingen zijn intussen in een ander venster of op een ander apparaat gewijzigd. Laad de pagina opnieuw.";
constexpr const char* RESULTS_CHANGED =
    "De uitslagen zijn intussen in een ander venster, op een ander apparaat of door de synchronisatie gewijzigd. "
    "Laad de pagina opnieuw.";

// The version in a page's data block (#group-entry-config or #ko-bracket-data).
std::string version_of(const web::Response& page, const std::string& block) {
    const std::string open = "id=\"" + block + "\">";
    const auto start = page.body.find(open);
    if (start == std::string::npos) return "";
    const auto end = page.body.find("</script>", start);
    return json::parse(page.body.substr(start + open.size(), end - start - open.size())).value("version", "");
}

web::Response save(App& app, const std::string& path, const std::string& body, const std::string& version) {
    return app.post_json(path, body, version);
}

// Every row an entry form can change, as text.
std::string stored(const std::string& sql) {
    auto db = storage::get_db();
    SQLite::Statement q(sqlite(db), sql);
    std::string out;
    while (q.executeStep()) {
        for (int i = 0; i < q.getColumnCount(); ++i) out += q.getColumn(i).getString() + "|";
        out += "\n";
    }
    return out;
}

struct OlderForm {
    const char* name;
    const char* path;
    const char* block;
    bool admin;
    const char* first;   // the save from the newer page
    const char* second;  // the save from the older page
    const char* rows;    // the rows the saves change
    const char* refusal;
};

class OlderPage : public ::testing::TestWithParam<OlderForm> {
protected:
    void SetUp() override {
        clock::set_now(clock::make(2026, 6, 1, 12));
        pid = kp::testing::add_participant("Anna", "anna@example.com");
        // Real and predicted rankings in draw order: 73 is Zuid-Afrika against Bosnie & Herzegovina.
        for (const auto& grp : tournament::group_letters()) {
            const auto& teams = tournament::GROUPS.at(grp);
            kp::testing::set_ranking_pred(pid, grp, Ranking(teams.begin(), teams.end()));
            kp::testing::set_ranking_result(grp, Ranking(teams.begin(), teams.end()));
        }
        if (GetParam().admin) {
            app.sign_in_admin();
            other.sign_in_admin();
        } else {
            app.sign_in_as(pid, "Anna");
            other.sign_in_as(pid, "Anna");
        }
    }

    TempDb db;
    App app, other;
    long long pid = 0;
};

TEST_P(OlderPage, IsRefusedAndChangesNothingWhileTheNewerPageSavesOnAndAFreshPageShowsItsVersion) {
    const OlderForm& f = GetParam();
    const std::string older = version_of(other.get(f.path), f.block);
    const std::string newer = version_of(app.get(f.path), f.block);
    ASSERT_FALSE(older.empty());
    ASSERT_EQ(older, newer);

    auto res = save(app, f.path, f.first, newer);
    ASSERT_EQ(res.status, 200) << res.body;
    const std::string after_first = json::parse(res.body).at("version");
    EXPECT_NE(after_first, newer);
    const std::string rows = stored(f.rows);

    res = save(other, f.path, f.second, older);
    EXPECT_EQ(res.status, 409);
    EXPECT_EQ(json::parse(res.body), json({{"ok", false}, {"error", f.refusal}}));
    EXPECT_EQ(stored(f.rows), rows);

    // The newer page goes on saving with the version each answer carries.
    res = save(app, f.path, f.second, after_first);
    ASSERT_EQ(res.status, 200) << res.body;
    const std::string after_second = json::parse(res.body).at("version");
    const std::string second_rows = stored(f.rows);
    EXPECT_NE(second_rows, rows);
    EXPECT_EQ(version_of(app.get(f.path), f.block), after_second);

    // A save without a version, from a page of before versions or another client, is taken.
    EXPECT_EQ(save(other, f.path, f.first, "").status, 200);
    EXPECT_NE(stored(f.rows), second_rows);
}

const char* const GROUPS_FIRST = R"({"scores": {"A_0": {"h": 2, "a": 0}}})";
const char* const GROUPS_SECOND = R"({"scores": {"A_0": {"h": 1, "a": 3}, "B_0": {"h": 0, "a": 0}}})";
const char* const BRACKET_FIRST = R"({"matches": {"73": {"h": 1, "a": 0, "pen": null, "winner": "Zuid-Afrika"}}})";
const char* const BRACKET_SECOND = R"({"matches": {"73": {"h": 1, "a": 1, "pen": "Bosnie & Herzegovina",
    "winner": "Bosnie & Herzegovina"}}, "best3": {"74": "Zuid-Korea"}})";

INSTANTIATE_TEST_SUITE_P(
    EntryForms, OlderPage,
    ::testing::Values(
        OlderForm{"ParticipantGroups", "/voorspellingen/wedstrijden", "group-entry-config", false, GROUPS_FIRST, GROUPS_SECOND,
             "SELECT grp, match_idx, home_goals, away_goals FROM match_preds ORDER BY 1, 2", PREDICTIONS_CHANGED},
        OlderForm{"ParticipantBracket", "/voorspellingen/knockout", "ko-bracket-data", false, BRACKET_FIRST, BRACKET_SECOND,
             "SELECT match_id, home_goals, away_goals, penalty_winner, winner FROM ko_preds UNION ALL "
             "SELECT 0, 0, 0, key, value FROM settings WHERE key LIKE 'ko_best3_pid_%'",
             PREDICTIONS_CHANGED},
        OlderForm{"AdminGroups", "/admin/groepen", "group-entry-config", true, GROUPS_FIRST, GROUPS_SECOND,
             "SELECT grp, match_idx, home_goals, away_goals FROM match_results ORDER BY 1, 2", RESULTS_CHANGED},
        OlderForm{"AdminBracket", "/admin/knockout", "ko-bracket-data", true, BRACKET_FIRST, BRACKET_SECOND,
             "SELECT match_id, home_goals, away_goals, penalty_winner, winner FROM ko_results UNION ALL "
             "SELECT 0, 0, 0, key, value FROM settings WHERE key = 'best3_picks'",
             RESULTS_CHANGED}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(OlderResultsPage, AResultTheSynchronisationStoredMakesTheAdministratorsPageOlder) {
    TempDb db;
    App admin;
    admin.sign_in_admin();
    const std::string shown = version_of(admin.get("/admin/groepen"), "group-entry-config");
    kp::testing::set_result("D", 1, 2, 2);

    const auto res = save(admin, "/admin/groepen", R"({"scores": {"A_0": {"h": 2, "a": 0}}})", shown);
    EXPECT_EQ(res.status, 409);
    EXPECT_EQ(json::parse(res.body)["error"], RESULTS_CHANGED);
    EXPECT_TRUE(storage::get_match_results()["A"].empty());
}

TEST(OlderResultsPage, TheKnockoutPageNamesThePicksItStoredWhileItWasShown) {
    TempDb db;
    for (const auto& grp : tournament::group_letters()) {
        const auto& teams = tournament::GROUPS.at(grp);
        kp::testing::set_ranking_result(grp, Ranking(teams.begin(), teams.end()));
    }
    // 74 opens with Duitsland; a third of A/B/C/D/F that won it must have been the pick.
    const std::string third = storage::get_group_results().at("A").at(2);
    kp::testing::set_ko_result(74, third, 0, 1);
    App admin;
    admin.sign_in_admin();
    const auto page = admin.get("/admin/knockout");
    ASSERT_EQ(storage::read_best3(storage::BEST3_PICKS).at(74), third);

    const auto res = save(admin, "/admin/knockout", BRACKET_FIRST, version_of(page, "ko-bracket-data"));
    EXPECT_EQ(res.status, 200) << res.body;
}

}  // namespace
