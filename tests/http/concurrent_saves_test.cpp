// Saves beside every other writer: the administrator's results and the participants' predictions
// saved from several threads at once while chat messages, presence pings and settings are written.
// Read-then-write transactions that began deferred failed here with "database is locked".
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "storage/predictions.hpp"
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

constexpr int SAVE_COUNT = 40;

std::string group_body(const std::string& key, int h, int a) {
    return json{{"scores", {{key, {{"h", h}, {"a", a}}}}}}.dump();
}

std::string bracket_body(int mid, int h, const std::string& winner) {
    return json{{"matches", {{std::to_string(mid), {{"h", h}, {"a", 0}, {"pen", nullptr}, {"winner", winner}}}}}}.dump();
}

// One save with the version of the page it came from; answers the next version.
std::string save(App& app, const std::string& path, const std::string& body, const std::string& version,
                 const std::string& who) {
    const auto res = app.post_json(path, body, version);
    const json answer = json::parse(res.body, nullptr, false);
    EXPECT_EQ(res.status, 200) << who << " " << path << ": " << res.body;
    EXPECT_EQ(answer.value("ok", false), true) << who << " " << path << ": " << res.body;
    return answer.is_object() ? answer.value("version", version) : version;
}

TEST(ConcurrentSaves, EverySaveIsAnsweredOkAndTheLastValueOfEachIsStored) {
    TempDb db;
    clock::set_now(clock::make(2026, 6, 1, 12));
    struct Member {
        long long pid;
        std::string name, second_of_a;
    };
    std::vector<Member> members;
    for (const char* name : {"Anna", "Bram", "Cas"}) {
        const long long pid = kp::testing::add_participant(name, std::string(name) + "@example.com");
        // Groups A and B ranked, so that match 73 (second of A against second of B) is known.
        for (int idx = 0; idx < tournament::MATCHES_PER_GROUP; ++idx) {
            kp::testing::set_pred(pid, "A", idx, 1, 0);
            kp::testing::set_pred(pid, "B", idx, 0, 1);
        }
        members.push_back({pid, name, storage::get_group_preds(pid).at("A").at(1)});
    }

    std::vector<std::thread> threads;
    threads.emplace_back([] {
        App admin;
        admin.sign_in_admin();
        std::string version;
        for (int i = 0; i < SAVE_COUNT; ++i) version = save(admin, "/admin/groepen", group_body("C_0", i % 31, i / 31), version, "admin");
    });
    for (const auto& m : members) {
        threads.emplace_back([m] {
            App app;
            app.sign_in_as(m.pid, m.name);
            std::string groups, bracket;
            for (int i = 0; i < SAVE_COUNT; ++i) {
                groups = save(app, "/voorspellingen/wedstrijden", group_body("L_0", i % 31, 2), groups, m.name);
                bracket = save(app, "/voorspellingen/knockout", bracket_body(73, i % 7 + 1, m.second_of_a), bracket, m.name);
            }
        });
        threads.emplace_back([m] {
            App app;
            app.sign_in_as(m.pid, m.name);
            for (int i = 0; i < 2 * SAVE_COUNT; ++i) {
                // A flood limit may turn a message away; the database never may.
                EXPECT_LT(app.post_json("/chat/send", json{{"message", m.name + " " + std::to_string(i)}}.dump()).status, 500);
                EXPECT_EQ(app.send("POST", "/chat/ping", "").status, 200);
                EXPECT_EQ(app.get("/chat/messages").status, 200);
            }
        });
    }
    threads.emplace_back([] {
        for (int i = 0; i < 4 * SAVE_COUNT; ++i) storage::save_setting_val("conn_test_time", std::to_string(i));
    });
    for (auto& t : threads) t.join();

    constexpr int LAST = SAVE_COUNT - 1;
    EXPECT_EQ(storage::get_match_results()["C"][0], (Score{LAST % 31, LAST / 31}));
    for (const auto& m : members) {
        EXPECT_EQ(storage::get_match_preds(m.pid)["L"][0], (Score{LAST % 31, 2})) << m.name;
        EXPECT_EQ(storage::get_ko_preds(m.pid).at(73), (KoRecord{LAST % 7 + 1, 0, "", m.second_of_a})) << m.name;
    }
    EXPECT_EQ(storage::get_setting_val("conn_test_time"), std::to_string(4 * SAVE_COUNT - 1));
}

}  // namespace
