// The kept state of the pool: computed once for however many requests find it out of date, read
// only from tables whose changes the pool version counts, kept only while the version holds.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <barrier>
#include <set>
#include <thread>

#include "scoring/pool.hpp"
#include "storage/db.hpp"
#include "support/app.hpp"
#include "support/fill.hpp"

namespace {

using namespace kp;
using namespace kp::testing;

// A pool large enough that computing it takes milliseconds: every participant predicts every
// group match, and every result is in.
void fill_pool(int participants) {
    exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(participants) +
         ") INSERT INTO participants (name, email, password_hash, approved) "
         "SELECT 'Deelnemer ' || i, 'd' || i || '@example.com', 'h', 1 FROM n");
    const char* matches = "WITH g(grp) AS (VALUES ('A'), ('B'), ('C'), ('D'), ('E'), ('F'), ('G'), ('H'), ('I'), ('J'), "
                          "('K'), ('L')), m(idx) AS (VALUES (0), (1), (2), (3), (4), (5)) ";
    exec(std::string(matches) +
         "INSERT INTO match_preds (participant_id, grp, match_idx, home_goals, away_goals) "
         "SELECT p.id, grp, idx, (p.id + idx) % 3, p.id % 2 FROM participants p, g, m");
    exec(std::string(matches) + "INSERT INTO match_results (grp, match_idx, home_goals, away_goals) SELECT grp, idx, 1, 0 FROM g, m");
}

TEST(PoolMemo, RequestsThatFindItOutOfDateTogetherComputeItOnce) {
    TempDb tdb;
    fill_pool(400);
    scoring::PoolMemo memo;
    constexpr int REQUESTS = 8;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        if (round == 1) set_result("A", 0, 2, 0);  // out of date again
        const long long before = memo.computations();
        std::barrier start(REQUESTS);
        std::vector<std::shared_ptr<const scoring::PoolState>> seen(REQUESTS);
        std::vector<std::thread> threads;
        for (int i = 0; i < REQUESTS; ++i)
            threads.emplace_back([&, i] {
                start.arrive_and_wait();
                seen[size_t(i)] = memo.current();
            });
        for (auto& t : threads) t.join();
        EXPECT_EQ(memo.computations() - before, 1);
        for (const auto& s : seen) EXPECT_EQ(s, seen[0]);
    }
}

TEST(PoolMemo, KeptWhileUnchangedAndNeverWithoutAVersion) {
    TempDb tdb;
    const long long anna = add_participant("Anna", "anna@example.com");
    set_pred(anna, "A", 0, 2, 1);
    scoring::PoolMemo memo;
    const auto first = memo.current();
    EXPECT_EQ(memo.current(), first);
    EXPECT_EQ(memo.computations(), 1);

    // A table that lost its triggers: every request computes, and sees every change.
    exec("DROP TABLE ko_results");
    exec("CREATE TABLE ko_results (match_id INTEGER PRIMARY KEY, home_goals INTEGER, away_goals INTEGER, "
         "penalty_winner TEXT, winner TEXT, updated_at TEXT)");
    EXPECT_NE(memo.current(), memo.current());
    set_result("A", 0, 2, 1);
    EXPECT_EQ(memo.current()->board.at(0).score, 4);
}

int record_read(void* tables, int action, const char* table, const char*, const char*, const char*) {
    if (action == SQLITE_READ && table) static_cast<std::set<std::string>*>(tables)->insert(table);
    return SQLITE_OK;
}

TEST(PoolState, ReadsOnlyTablesWhoseChangesThePoolVersionCounts) {
    TempDb tdb;
    fill_pool(3);
    set_ko_result(73, "Mexico");
    auto db = storage::get_db();
    std::set<std::string> read;
    sqlite3_set_authorizer(sqlite(db).getHandle(), record_read, &read);
    scoring::compute_pool_state(db);
    sqlite3_set_authorizer(sqlite(db).getHandle(), nullptr, nullptr);  // the connection is kept for later tests

    std::set<std::string> counted(storage::versioned_tables().begin(), storage::versioned_tables().end());
    counted.insert({"pool_version", "sqlite_master", "pragma_schema_version"});  // the version itself
    for (const auto& table : read) EXPECT_TRUE(counted.count(table)) << table << " is read but not versioned";
    EXPECT_TRUE(read.count("match_preds"));
}

TEST(PoolPredictions, KeptWithThePoolStateOnlyWhileTheDatabaseHasItsVersion) {
    TempDb tdb;
    const long long bram = add_participant("Bram", "b@x.nl"), anna = add_participant("Anna", "a@x.nl");
    set_pred(anna, "A", 0, 2, 1);
    set_ko_pred(bram, 74, "Japan", 0, 1);
    set_ranking_pred(bram, "B", {"Canada", "Zwitserland", "Qatar", "Bosnië en Herzegovina"});
    scoring::PoolMemo memo;
    const auto state = memo.current();
    const auto first = state->predictions();
    EXPECT_EQ(first->members[1]->rankings[1][3], "Bosnië en Herzegovina");
    EXPECT_EQ(first->members[0]->rankings[1][0], "");
    EXPECT_EQ(state->predictions(), first);
    ASSERT_EQ(first->members.size(), 2u);
    EXPECT_EQ(first->members[0]->name, "Anna");  // by name
    EXPECT_EQ(first->members[0]->scores[0], (Score{2, 1}));
    EXPECT_EQ(first->members[1]->ko[74 - tournament::FIRST_KO].winner, "Japan");

    set_pred(anna, "A", 0, 1, 0);
    const auto older = memo.current();
    set_pred(anna, "A", 0, 0, 0);  // the database moves on before this state's predictions are asked for
    const auto late = older->predictions();
    EXPECT_EQ(late->members[0]->scores[0], (Score{0, 0}));  // what the database holds now
    EXPECT_NE(older->predictions(), late);                  // not kept with a state it does not belong to
    const auto fresh = memo.current();
    EXPECT_EQ(fresh->predictions(), fresh->predictions());
    EXPECT_EQ(fresh->predictions()->members[0]->scores[0], (Score{0, 0}));
}


// A derived value is computed once per state; a later state takes it over only when none of the
// tables it follows from changed.
TEST(PoolState, DerivedValuesComputedOnceAndTakenOverWhileTheirTablesStand) {
    TempDb tdb;
    add_participant("Anna", "a@x.nl");
    scoring::PoolMemo memo;
    const auto state = memo.current();
    int computed = 0;
    const auto count = [&] { return ++computed; };
    EXPECT_EQ(*state->derived<int>("n", scoring::DEP_RESULTS, count), 1);
    EXPECT_EQ(*state->derived<int>("n", scoring::DEP_RESULTS, count), 1);

    scoring::PoolState later;
    later.version = state->version;
    later.db_path = state->db_path;
    later.table_versions = state->table_versions;
    later.table_versions[1] += 1;  // match predictions changed
    later.inherit_derived(*state);
    EXPECT_EQ(*later.derived<int>("n", scoring::DEP_RESULTS, count), 1);
    scoring::PoolState other;
    other.version = state->version;
    other.db_path = state->db_path;
    other.table_versions = state->table_versions;
    other.table_versions[4] += 1;  // a result changed
    other.inherit_derived(*state);
    EXPECT_EQ(*other.derived<int>("n", scoring::DEP_RESULTS, count), 2);
}

}  // namespace
