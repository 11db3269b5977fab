// What every save shares: bodies of the wrong shape are refused, an expired session is answered
// in JSON, each save is one transaction, concurrent best-third picks are all kept, and a database
// that cannot write is reported in Dutch with nothing stored.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "storage/settings.hpp"
#include "support/app.hpp"
#include "support/fill.hpp"
#include "support/read_only_db.hpp"
#include "tournament/standings.hpp"
#include "tournament/tournament.hpp"
#include "util/clock.hpp"

namespace {

using namespace kp;
using kp::testing::App;
using kp::testing::contains;
using nlohmann::json;

struct Save {
    const char* path;
    bool admin;
    const char* body;  // a valid save that changes the stored state
};
const Save SAVES[] = {
    {"/voorspellingen/wedstrijden", false, R"({"scores": {"A_0": {"h": 3, "a": 0}}})"},
    {"/voorspellingen/knockout", false, R"({"matches": {"73": {"h": 2, "a": 0, "pen": null, "winner": "Zuid-Afrika"}}})"},
    {"/admin/groepen", true, R"({"scores": {"A_0": {"h": 3, "a": 0}}})"},
    {"/admin/knockout", true, R"({"matches": {"73": {"h": 2, "a": 0, "pen": null, "winner": "Zuid-Afrika"}}})"},
};

// Every row of every table a save or an administrator's action writes, as text: an equal dump
// means that nothing was stored. The seeded logo is left out to keep a failure readable.
std::string dump_tables() {
    auto db = storage::get_db();
    std::string out;
    for (const char* table : {"participants", "match_preds", "group_preds", "ko_preds", "match_results", "group_results",
                              "ko_results", "settings"}) {
        out += std::string(table) + ":\n";
        const std::string where = std::string(table) == "settings" ? " WHERE key <> 'navbar_logo_url'" : "";
        SQLite::Statement q(sqlite(db), std::string("SELECT * FROM ") + table + where + " ORDER BY rowid");
        while (q.executeStep()) {
            for (int i = 0; i < q.getColumnCount(); ++i) out += q.getColumn(i).getString() + "|";
            out += "\n";
        }
    }
    return out;
}

class Saves : public ::testing::Test {
protected:
    // A pool in the middle of things: both bracket kinds ranked in draw order, a score, a result
    // and a knock-out record of each kind, which every refused save must leave as they are.
    void SetUp() override {
        clock::set_now(clock::make(2026, 6, 1, 12));
        pid = kp::testing::add_participant("Anna", "anna@example.com");
        participant.sign_in_as(pid, "Anna");
        admin.sign_in_admin();
        for (const auto& grp : tournament::group_letters()) {
            const auto& teams = tournament::GROUPS.at(grp);
            kp::testing::set_ranking_pred(pid, grp, Ranking(teams.begin(), teams.end()));
            kp::testing::set_ranking_result(grp, Ranking(teams.begin(), teams.end()));
        }
        // 0-0 keeps Zuid-Afrika second in A, so match 73 keeps its teams after any re-ranking.
        kp::testing::set_pred(pid, "A", 0, 0, 0);
        kp::testing::set_result("A", 0, 0, 0);
        kp::testing::set_ko_pred(pid, 73, "Zuid-Afrika");
        kp::testing::set_ko_result(73, "Zuid-Afrika");
    }
    App& app_for(const Save& s) { return s.admin ? admin : participant; }

    kp::testing::TempDb db;
    App participant, admin;
    long long pid = 0;
};

TEST_F(Saves, BodiesOfTheWrongShapeAreRefusedByEverySave) {
    // Also the objects without the member a save needs: an empty body is no empty save.
    const std::string not_objects[] = {"", "hello", R"({"scores":)", "NaN", "1e400", "[]", "null", "42", R"("tekst")",
                                       "{\"\xff\": 1}", "{\"scores\": {\"A_\xc3\": {\"h\": 1, \"a\": 0}}}", "{}",
                                       R"({"foo": 1})"};
    // Each kind's own member is the one it needs: the other kind's empty save is none.
    const std::string wrong_groups[] = {R"({"scores": []})", R"({"scores": null})", R"({"scores": "A_0"})",
                                        R"({"matches": {}})"};
    const std::string wrong_brackets[] = {R"({"matches": []})", R"({"matches": null})", R"({"best3": "74"})",
                                          R"({"best3": null})", R"({"scores": {}})"};
    const std::string before = dump_tables();
    for (const auto& save : SAVES) {
        std::vector<std::string> bodies(std::begin(not_objects), std::end(not_objects));
        const bool bracket = contains(save.path, "knockout");
        for (const auto& b : bracket ? std::vector<std::string>(std::begin(wrong_brackets), std::end(wrong_brackets))
                                     : std::vector<std::string>(std::begin(wrong_groups), std::end(wrong_groups)))
            bodies.push_back(b);
        for (const auto& body : bodies) {
            const auto res = app_for(save).post_json(save.path, body);
            EXPECT_EQ(res.status, 400) << save.path << " " << body;
            EXPECT_EQ(res.content_type, "application/json") << save.path << " " << body;
            EXPECT_EQ(json::parse(res.body, nullptr, false), json({{"ok", false}, {"error", "Ongeldige invoer."}}))
                << save.path << " " << body;
        }
    }
    EXPECT_EQ(dump_tables(), before);
}

TEST_F(Saves, GoalsAreWholeJsonNumbersFromZeroToThirty) {
    struct Case {
        const char* goals;
        std::optional<int> stored;  // absent: refused
    };
    const Case cases[] = {{"1", 1},           {"30", 30},          {"2.0", 2},          {"1.5", std::nullopt},
                          {"0.999", std::nullopt}, {R"("1")", std::nullopt}, {"-1", std::nullopt}, {"31", std::nullopt},
                          {"true", std::nullopt},  {"[1]", std::nullopt},  {R"({"n": 1})", std::nullopt}};
    // The home goals each save stored for the match it is sent for.
    const auto stored_home = [&](const Save& save) -> std::optional<int> {
        if (contains(save.path, "knockout")) return (save.admin ? storage::get_ko_results() : storage::get_ko_preds(pid)).at(73).h;
        return (save.admin ? storage::get_match_results() : storage::get_match_preds(pid)).at("C").at(0).home;
    };
    for (const auto& save : SAVES) {
        const bool bracket = contains(save.path, "knockout");
        for (const auto& c : cases) {
            // Zuid-Afrika, first in 73, wins with any home goals the save takes; a score in group C
            // leaves the teams of 73 as they are.
            const std::string body = bracket ? std::string(R"({"matches": {"73": {"h": )") + c.goals +
                                                   R"(, "a": 0, "pen": null, "winner": "Zuid-Afrika"}}})"
                                             : std::string(R"({"scores": {"C_0": {"h": )") + c.goals + R"(, "a": 0}}})";
            const std::string before = dump_tables();
            const auto res = app_for(save).post_json(save.path, body);
            if (!c.stored) {
                EXPECT_EQ(res.status, 400) << save.path << " " << c.goals;
                const std::string error = bracket ? "Ongeldig aantal doelpunten bij duel #73 (0 tot 30)."
                                                  : "Ongeldig aantal doelpunten bij C_0 (0 tot 30).";
                EXPECT_EQ(json::parse(res.body), json({{"ok", false}, {"error", error}})) << save.path << " " << c.goals;
                EXPECT_EQ(dump_tables(), before) << save.path << " " << c.goals;
            } else {
                EXPECT_EQ(res.status, 200) << save.path << " " << c.goals << " " << res.body;
                EXPECT_EQ(stored_home(save), c.stored) << save.path << " " << c.goals;
            }
        }
    }
}

TEST_F(Saves, AnExpiredSessionIsAnsweredInJsonAndStoresNothing) {
    const long long gone = kp::testing::add_participant("Weg", "weg@example.com");
    App deleted;
    deleted.sign_in_as(gone, "Weg", /*admin=*/true);
    storage::delete_participant(gone);
    const std::string before = dump_tables();
    for (const auto& save : SAVES) {
        App stranger;
        for (App* app : {&stranger, &deleted, &participant}) {
            if (app == &participant && !save.admin) continue;  // Anna may make her own saves
            const auto res = app->post_json(save.path, save.body);
            EXPECT_EQ(res.status, 401) << save.path;
            const json expected{{"ok", false},
                                {"error", "Je sessie is verlopen. Log opnieuw in."},
                                {"signIn", save.admin ? "/admin/login" : "/inloggen"}};
            EXPECT_EQ(json::parse(res.body), expected) << save.path;
        }
    }
    EXPECT_EQ(deleted.session(), web::Session{}) << "a deleted participant's session is ended, admin flag and all";
    EXPECT_EQ(dump_tables(), before);
}

TEST_F(Saves, EachSaveIsOneTransaction) {
    storage::set_unlocked(pid, true);
    const auto candidate = tournament::get_best3_options("ABCDF", storage::get_group_preds(pid)).at(0);
    const std::string bracket = json{{"matches", {{"73", {{"h", 2}, {"a", 0}, {"pen", nullptr}, {"winner", "Zuid-Afrika"}}}}},
                                     {"best3", {{"74", candidate}}}}
                                    .dump();
    struct Case {
        const char* name;
        const char* second_write;  // a trigger that makes the save's second write fail
        std::function<web::Response()> request;
    };
    const Case cases[] = {
        {"scores, then rankings", "BEFORE INSERT ON group_preds",
         [&] { return participant.post_json(SAVES[0].path, SAVES[0].body); }},
        {"results, then rankings", "BEFORE INSERT ON group_results",
         [&] { return admin.post_json(SAVES[2].path, SAVES[2].body); }},
        {"bracket records, then choices", "BEFORE INSERT ON settings WHEN NEW.key LIKE 'ko_best3_pid_%'",
         [&] { return participant.post_json("/voorspellingen/knockout", bracket); }},
        {"knock-out results, then best3_picks", "BEFORE INSERT ON settings WHEN NEW.key = 'best3_picks'",
         [&] { return admin.post_json("/admin/knockout", bracket); }},
        {"test scores and rankings, then the bracket", "BEFORE INSERT ON ko_preds",
         [&] { return participant.post("/voorspellingen/testdata", {}); }},
        {"predictions, then the participant", "BEFORE DELETE ON participants",
         [&] { return admin.post("/admin/deelnemer/" + std::to_string(pid) + "/verwijder", {}); }},
        {"unlocks, then lock-all", "BEFORE INSERT ON settings WHEN NEW.key = 'force_locked'",
         [&] { return admin.post("/admin/deelnemers", {{"action", "lock_all"}}); }},
    };
    for (const auto& c : cases) {
        kp::testing::exec(std::string("CREATE TRIGGER injected ") + c.second_write +
                          " BEGIN SELECT RAISE(ABORT, 'injected failure'); END");
        const std::string before = dump_tables();
        EXPECT_EQ(c.request().status, 500) << c.name;
        EXPECT_EQ(dump_tables(), before) << c.name;
        kp::testing::exec("DROP TRIGGER injected");
    }
    // Without the failure each of them goes through, so the triggers above hit a real second write.
    EXPECT_EQ(participant.post_json("/voorspellingen/knockout", bracket).status, 200);
    EXPECT_EQ(storage::read_best3(storage::participant_best3_key(pid)), (Best3Picks{{74, candidate}}));
}

TEST_F(Saves, ConcurrentBestThirdPicksAreNeverLost) {
    const RankingMap real = storage::get_group_results();
    struct Tab {
        int slot;
        std::vector<std::string> options;
        App app;
    };
    Tab tabs[2] = {{74, tournament::get_best3_options("ABCDF", real), {}}, {77, tournament::get_best3_options("CDFGH", real), {}}};
    std::atomic<int> refused{0}, lost{0};
    for (auto& tab : tabs) tab.app.sign_in_admin();
    auto run = [&](Tab& tab) {
        for (int round = 0; round < 200; ++round) {
            const std::string team = tab.options[round % 2];
            const auto res = tab.app.post_json("/admin/knockout", json{{"best3", {{std::to_string(tab.slot), team}}}}.dump());
            if (res.status != 200) ++refused;
            // Only this tab changes its slot, so from its save on the slot holds its pick.
            else if (storage::read_best3(storage::BEST3_PICKS)[tab.slot] != team) ++lost;
        }
    };
    std::thread first(run, std::ref(tabs[0])), second(run, std::ref(tabs[1]));
    first.join();
    second.join();
    EXPECT_EQ(refused, 0);
    EXPECT_EQ(lost, 0);
    EXPECT_EQ(storage::read_best3(storage::BEST3_PICKS), (Best3Picks{{74, tabs[0].options[1]}, {77, tabs[1].options[1]}}));
}

TEST_F(Saves, ADatabaseThatCannotWriteIsReportedInDutchAndNothingIsStored) {
    const std::string before = dump_tables();
    const std::string why = "De database kan niet schrijven: het databasebestand is alleen-lezen.";
    kp::testing::ReadOnlyDatabase read_only;
    for (const auto& save : SAVES) {
        const auto res = app_for(save).post_json(save.path, save.body);
        EXPECT_EQ(res.status, 503) << save.path;
        EXPECT_EQ(json::parse(res.body), json({{"ok", false}, {"error", why}})) << save.path;
    }
    const auto page = admin.post("/admin/deelnemer/" + std::to_string(pid) + "/verwijder", {});
    EXPECT_EQ(page.status, 503);
    EXPECT_TRUE(contains(page.body, "<h1>Fout</h1><pre>" + why));
    EXPECT_EQ(dump_tables(), before);

    std::ifstream log(db.dir().path() / "request_errors.log");
    std::stringstream text;
    text << log.rdbuf();
    EXPECT_TRUE(contains(text.str(), " ERROR: " + why + "\nSQLite::Exception: attempt to write a readonly database\nbij POST /admin/knockout"))
        << text.str();
}

}  // namespace
