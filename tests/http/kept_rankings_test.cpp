// The rankings a server keeps are invisible: after any write, through the program or beside it,
// the next page is exactly what a server without kept rankings shows; pages that follow the
// clock follow it with the database unchanged.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>

#include "support/app.hpp"
#include "support/fake_feeds.hpp"
#include "support/fill.hpp"
#include "sync/run.hpp"
#include "tournament/tournament.hpp"
#include "util/clock.hpp"

namespace {

using namespace kp;
using namespace kp::testing;
using kp::testing::FakeFeeds;

// Pages showing the leaderboard, the prizes, the counts and the frame's rank and progress.
const char* const PAGES[] = {"/", "/stand", "/poulestanden", "/voorspellingen", "/reglement", "/deelnemer/1"};

class KeptRankings : public ::testing::Test {
public:
    void SetUp() override {
        clock::set_now(clock::make(2026, 6, 1, 12));
        anna = add_participant("Anna", "anna@example.com");
        bram = add_participant("Bram", "bram@example.com");
        cees = add_participant("Cees", "cees@example.com", /*approved=*/false);
        // Both rankings in draw order, so that Anna's bracket has Zuid-Afrika in match 73.
        for (const auto& grp : tournament::group_letters()) {
            const auto& teams = tournament::GROUPS.at(grp);
            kp::testing::set_ranking_pred(anna, grp, Ranking(teams.begin(), teams.end()));
            kp::testing::set_ranking_result(grp, Ranking(teams.begin(), teams.end()));
        }
        set_pred(anna, "A", 0, 0, 0, /*rerank=*/false);
        set_pred(bram, "A", 0, 1, 0, /*rerank=*/false);
        set_result("A", 0, 0, 0, /*rerank=*/false);
        set_result("A", 1, 1, 0, /*rerank=*/false);
        set_ko_pred(bram, 73, "Zuid-Afrika");
        participant.sign_in_as(anna, "Anna");
        admin.sign_in_admin();
    }

    // Each page as the server with kept rankings shows it now.
    std::vector<std::string> pages() {
        std::vector<std::string> out;
        for (const char* path : PAGES) out.push_back(participant.get(path).body);
        return out;
    }
    // The same from a server that computes everything afresh.
    std::vector<std::string> fresh_pages() {
        App fresh;
        fresh.set_cookie(participant.cookie());
        std::vector<std::string> out;
        for (const char* path : PAGES) out.push_back(fresh.get(path).body);
        return out;
    }

    static void sqlite3_shell(const std::string& args) {
        ASSERT_EQ(std::system(("sqlite3 " + args + " >/dev/null").c_str()), 0) << args;
    }

    TempDb tdb;
    long long anna = 0, bram = 0, cees = 0;
    App participant, admin;
};

// Where two pages part, with a little of each; empty when they are equal.
std::string difference(const std::string& kept, const std::string& fresh) {
    if (kept == fresh) return "";
    size_t i = 0;
    while (i < kept.size() && i < fresh.size() && kept[i] == fresh[i]) ++i;
    const size_t from = i < 80 ? 0 : i - 80;
    return "kept: …" + kept.substr(from, 160) + "\nfresh: …" + fresh.substr(from, 160);
}

struct Write {
    const char* name;
    std::function<void(KeptRankings&)> write;
};

class EveryWrite : public KeptRankings, public ::testing::WithParamInterface<Write> {};

TEST_P(EveryWrite, IsSeenByTheVeryNextPage) {
    const auto before = pages();
    GetParam().write(*this);
    const auto after = pages();
    EXPECT_NE(after, before) << "the write changes nothing that a page shows";
    const auto fresh = fresh_pages();
    for (size_t i = 0; i < std::size(PAGES); ++i) EXPECT_EQ(difference(after[i], fresh[i]), "") << PAGES[i];
}

INSTANTIATE_TEST_SUITE_P(
    KeptRankings, EveryWrite,
    ::testing::Values(
        Write{"GroupSave", [](KeptRankings& t) {
                  ASSERT_EQ(t.participant.post_json("/voorspellingen/wedstrijden", R"({"scores": {"A_1": {"h": 1, "a": 0}}})").status, 200);
              }},
        Write{"BracketSave", [](KeptRankings& t) {
                  const auto res = t.participant.post_json(
                      "/voorspellingen/knockout", R"({"matches": {"73": {"h": 2, "a": 0, "pen": null, "winner": "Zuid-Afrika"}}})");
                  ASSERT_EQ(res.status, 200) << res.body;
              }},
        Write{"TestData", [](KeptRankings& t) {
                  ASSERT_EQ(t.participant.post("/voorspellingen/testdata", {}).status, 302);
                  t.participant.get("/voorspellingen");  // shows the flash, which the fresh copy would lack
              }},
        Write{"AdministratorsGroupResult", [](KeptRankings& t) {
                  ASSERT_EQ(t.admin.post_json("/admin/groepen", R"({"scores": {"A_0": {"h": 1, "a": 0}, "A_1": {"h": 1, "a": 0}}})").status, 200);
              }},
        Write{"AdministratorsKnockOutResult", [](KeptRankings& t) {
                  const auto res =
                      t.admin.post_json("/admin/knockout", R"({"matches": {"73": {"h": 2, "a": 0, "pen": null, "winner": "Zuid-Afrika"}}})");
                  ASSERT_EQ(res.status, 200) << res.body;
              }},
        Write{"Approval", [](KeptRankings& t) { t.admin.post("/admin/deelnemer/" + std::to_string(t.cees) + "/goedkeuren", {}); }},
        Write{"Payment", [](KeptRankings& t) { t.admin.post("/admin/deelnemer/" + std::to_string(t.bram) + "/betaling/1", {}); }},
        Write{"Removal", [](KeptRankings& t) { t.admin.post("/admin/deelnemer/" + std::to_string(t.bram) + "/verwijder", {}); }},
        Write{"SyncRun", [](KeptRankings&) {
                  clock::set_now(clock::make(2026, 6, 11, 12));  // the first match day, read from ESPN
                  FakeFeeds fake(nlohmann::json{{"espn", {{"20260611", {{"file", "espn_group_day.json"}}}}}});
                  ASSERT_GT(sync::run_sync(fake.feeds()).count, 0);
              }},
        Write{"SecondConnection", [](KeptRankings& t) {
                  SQLite::Database other(t.tdb.db_path(), SQLite::OPEN_READWRITE);
                  other.exec("UPDATE settings SET value = '7' WHERE key = 'exact_score'");
              }},
        Write{"SecondProcess", [](KeptRankings& t) {
                  KeptRankings::sqlite3_shell(t.tdb.db_path() + " \"UPDATE match_results SET home_goals = 2 WHERE grp = 'A' AND match_idx = 0\"");
              }},
        // Put back, the copy brings its own count of changes; one change later the count is
        // where the kept rankings were, with other data.
        Write{"CopyRestoredThenOneChange", [](KeptRankings& t) {
                  const std::string copy = t.tdb.dir().str() + "/copy.db";
                  KeptRankings::sqlite3_shell(t.tdb.db_path() + " \".backup '" + copy + "'\"");
                  exec("UPDATE match_results SET home_goals = 3 WHERE grp = 'A' AND match_idx = 1");
                  t.pages();
                  KeptRankings::sqlite3_shell(t.tdb.db_path() + " \".restore '" + copy + "'\"");
                  exec("UPDATE match_results SET away_goals = 3 WHERE grp = 'A' AND match_idx = 0");
              }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(KeptRankings, PagesFollowTheClockWithTheDatabaseUnchanged) {
    const auto early = pages();
    EXPECT_TRUE(early == fresh_pages());
    EXPECT_TRUE(contains(early[0], "10 dagen voor deadline"));
    clock::set_now(clock::make(2026, 6, 5, 12));
    EXPECT_TRUE(contains(participant.get("/").body, "6 dagen voor deadline"));
    clock::set_now(clock::make(2026, 6, 12, 9));  // started: Max columns, no completeness badges
    const auto started = pages();
    EXPECT_TRUE(started == fresh_pages());
    EXPECT_FALSE(contains(early[1], "<th>Max</th>"));
    EXPECT_TRUE(contains(started[1], "<th>Max</th>"));
}

}  // namespace
