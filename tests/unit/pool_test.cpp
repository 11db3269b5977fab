// The kept state of the pool: computed once for however many requests find it out of date, read
// only from tables whose changes the pool version counts, kept only while the version holds.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <barrier>
#include <nlohmann/json.hpp>
#include <random>
#include <set>
#include <thread>
#include <tuple>

#include "scoring/pool.hpp"
#include "storage/backup.hpp"
#include "storage/db.hpp"
#include "storage/participants.hpp"
#include "storage/predictions.hpp"
#include "support/app.hpp"
#include "support/fill.hpp"

namespace {

using namespace kp;
using namespace kp::testing;

// A pool large enough that computing it takes milliseconds: every participant predicts every
// group match, and every result is in.
void fill_pool(int participants) {
    // The recursive query counts from 1 up to the number asked for and makes one approved
    // participant of each. Its first row is unconditional, so 0 would still give one participant.
    exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(participants) +
         ") INSERT INTO participants (name, email, password_hash, approved) "
         "SELECT 'Deelnemer ' || i, 'd' || i || '@example.com', 'h', 1 FROM n");
    // Twelve groups times six matches give the 72 group matches; with 400 participants that makes
    // 28,800 predictions.
    const char* matches = "WITH g(grp) AS (VALUES ('A'), ('B'), ('C'), ('D'), ('E'), ('F'), ('G'), ('H'), ('I'), ('J'), "
                          "('K'), ('L')), m(idx) AS (VALUES (0), (1), (2), (3), (4), (5)) ";
    // The goals follow from the id and the match index, so the pool is the same in each run but
    // not uniform. Participant 2 at index 2 gets (2 + 2) % 3 = 1 and 2 % 2 = 0, which is exactly
    // the 1–0 that all results are given below.
    exec(std::string(matches) +
         "INSERT INTO match_preds (participant_id, grp, match_idx, home_goals, away_goals) "
         "SELECT p.id, grp, idx, (p.id + idx) % 3, p.id % 2 FROM participants p, g, m");
    exec(std::string(matches) + "INSERT INTO match_results (grp, match_idx, home_goals, away_goals) SELECT grp, idx, 1, 0 FROM g, m");
}

// Eight threads ask for the state at once, first when none is kept and then after a changed
// result. One of them may compute; the others have to wait for its result and receive the same
// object.
TEST(PoolMemo, RequestsThatFindItOutOfDateTogetherComputeItOnce) {
    TempDb tdb;
    fill_pool(400);
    scoring::PoolMemo memo;
    constexpr int REQUESTS = 8;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        if (round == 1) set_result("A", 0, 2, 0);  // out of date again
        const long long before = memo.computations();
        // Releases the threads together, so that they find the state out of date at the same time
        // and not one after the other.
        std::barrier start(REQUESTS);
        std::vector<std::shared_ptr<const scoring::PoolState>> seen(REQUESTS);
        std::vector<std::thread> threads;
        for (int i = 0; i < REQUESTS; ++i)
            threads.emplace_back([&, i] {
                start.arrive_and_wait();
                // Each thread writes its own slot of a vector sized beforehand, so no lock is
                // needed, and the slots are read after the joins.
                seen[size_t(i)] = memo.current();
            });
        for (auto& t : threads) t.join();
        EXPECT_EQ(memo.computations() - before, 1);
        for (const auto& s : seen) EXPECT_EQ(s, seen[0]);
    }
}

// Equal pointers mean that the state was kept, different ones that it was computed anew.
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
    // Made again without triggers, the table can change without the version moving. A state kept
    // on that version could go stale, so none may be kept.
    exec("CREATE TABLE ko_results (match_id INTEGER PRIMARY KEY, home_goals INTEGER, away_goals INTEGER, "
         "penalty_winner TEXT, winner TEXT, updated_at TEXT)");
    // Two calls with no change between them give two objects. Both stay alive during the
    // comparison, so they cannot share an address by reuse.
    EXPECT_NE(memo.current(), memo.current());
    set_result("A", 0, 2, 1);
    // The 2–1 that was predicted is now the result, and the 4 points for an exact score show at
    // once.
    EXPECT_EQ(memo.current()->board.at(0).score, 4);
}

// SQLite calls this for a column that a statement reads, with the table's name as first detail.
// The name is collected in the set passed along as user data, and SQLITE_OK lets the statement go
// on unchanged.
int record_read(void* tables, int action, const char* table, const char*, const char*, const char*) {
    if (action == SQLITE_READ && table) static_cast<std::set<std::string>*>(tables)->insert(table);
    return SQLITE_OK;
}

// Records the tables read both by a full computation and by the step from one state to the next. A
// table that is read but not versioned could change without any state noticing.
TEST(PoolState, ReadsOnlyTablesWhoseChangesThePoolVersionCounts) {
    TempDb tdb;
    fill_pool(3);
    set_ko_result(73, "Mexico");
    auto db = storage::get_db();
    std::set<std::string> read;
    sqlite3_set_authorizer(sqlite(db).getHandle(), record_read, &read);
    const auto first = scoring::compute_pool_state(db);
    set_pred(2, "A", 0, 3, 3);  // and the state made from it
    set_result("A", 1, 0, 0);
    scoring::next_pool_state(db, first);
    // Also needed because the callback holds a pointer to the local set, which is gone when the
    // test ends.
    sqlite3_set_authorizer(sqlite(db).getHandle(), nullptr, nullptr);  // the connection is kept for later tests

    std::set<std::string> counted(storage::versioned_tables().begin(), storage::versioned_tables().end());
    counted.insert({"pool_version", "pool_changed", "sqlite_master", "pragma_schema_version"});  // the version itself
    for (const auto& table : read) EXPECT_TRUE(counted.count(table)) << table << " is read but not versioned";
    // Without this an empty recording would pass the loop above, having checked nothing.
    EXPECT_TRUE(read.count("match_preds"));
}

TEST(PoolPredictions, ThoseOfTheStatesVersionWithUnchangedMembersShared) {
    TempDb tdb;
    // Bram is added first and gets the lower id, so the order by name expected below differs from
    // the order by id.
    const long long bram = add_participant("Bram", "b@x.nl"), anna = add_participant("Anna", "a@x.nl");
    set_pred(anna, "A", 0, 2, 1);
    set_ko_pred(bram, 74, "Japan", 0, 1);
    set_ranking_pred(bram, "B", {"Canada", "Zwitserland", "Qatar", "Bosnië en Herzegovina"});
    scoring::PoolMemo memo;
    const auto state = memo.current();
    const auto first = state->predictions();
    // Member 1 is Bram, ranking 1 is group B and place 3 is the fourth. Anna predicted no ranking,
    // so hers holds empty names.
    EXPECT_EQ(first->members[1]->rankings[1][3], "Bosnië en Herzegovina");
    EXPECT_EQ(first->members[0]->rankings[1][0], "");
    EXPECT_EQ(state->predictions(), first);
    ASSERT_EQ(first->members.size(), 2u);
    EXPECT_EQ(first->members[0]->name, "Anna");  // by name
    EXPECT_EQ(first->members[0]->scores[0], (Score{2, 1}));
    // The knock-out predictions are held in an array that starts at the first knock-out match,
    // hence the subtraction.
    EXPECT_EQ(first->members[1]->ko[74 - tournament::FIRST_KO].winner, "Japan");

    set_pred(anna, "A", 0, 1, 0);
    const auto older = memo.current();
    set_pred(anna, "A", 0, 0, 0);  // the database moves on before this state's predictions are asked for
    EXPECT_EQ(older->predictions()->members[0]->scores[0], (Score{1, 0}));  // the state's own, as its board
    const auto fresh = memo.current();
    EXPECT_EQ(fresh->predictions()->members[0]->scores[0], (Score{0, 0}));
    EXPECT_EQ(fresh->predictions()->members[1], first->members[1]);  // Bram's, unchanged, is the same object
    // The first state is the only full computation; the two later ones were made from their
    // predecessor, which is what lets Bram's object be shared.
    EXPECT_EQ(memo.full_computations(), 1);
}

// A derived value is computed once per state; a later state takes it over only when none of the
// tables it follows from changed.
TEST(PoolState, DerivedValuesComputedOnceAndTakenOverWhileTheirTablesStand) {
    TempDb tdb;
    add_participant("Anna", "a@x.nl");
    scoring::PoolMemo memo;
    const auto state = memo.current();
    int computed = 0;
    // Returns how often it has run, so the value itself tells whether it was kept (the same
    // number) or computed again (one higher).
    const auto count = [&] { return ++computed; };
    EXPECT_EQ(*state->derived<int>("n", scoring::DEP_RESULTS, count), 1);
    EXPECT_EQ(*state->derived<int>("n", scoring::DEP_RESULTS, count), 1);

    // A state after a change to one table (its index in the versioned tables).
    const auto after_change = [&](size_t table) {
        // Built by hand instead of through the database: the same version and file as the earlier
        // state, with one table's count a step further. What inherit_derived takes over then
        // depends on that table alone.
        auto later = std::make_unique<scoring::PoolState>();
        later->version = state->version;
        later->db_path = state->db_path;
        later->table_versions = state->table_versions;
        later->table_versions[table] += 1;
        later->inherit_derived(*state);
        return later;
    };
    EXPECT_EQ(*after_change(1)->derived<int>("n", scoring::DEP_RESULTS, count), 1);  // match predictions
    // Results are among the tables the value depends on, so it is not taken over and count runs a
    // second time.
    EXPECT_EQ(*after_change(4)->derived<int>("n", scoring::DEP_RESULTS, count), 2);  // a result
}

// A value with a print is taken over after a change to its tables while the print stays, also
// across states nobody asked for it; computed again once the print differs.
TEST(PoolState, DerivedValuesWithAPrintTakenOverWhileWhatTheyShowStands) {
    TempDb tdb;
    const long long anna = add_participant("Anna", "a@x.nl");
    scoring::PoolMemo memo;
    int computed = 0;
    const auto count = [&] { return ++computed; };
    // The print is the number of group matches that the first participant has predicted; what was
    // predicted does not show in it.
    const auto match_done = [](const scoring::PoolState& s) { return uint64_t(s.board.at(0).match_done); };
    const auto ask = [&](const scoring::PoolState& s) {
        // The value depends on all tables, so without the print each saved prediction would have
        // it computed again.
        return *s.derived<int>("n", scoring::DEP_ALL, count, [&] { return match_done(s); });
    };
    EXPECT_EQ(ask(*memo.current()), 1);
    set_pred(anna, "A", 0, 2, 1);
    EXPECT_EQ(ask(*memo.current()), 2);  // one more prediction: the print changed
    set_pred(anna, "A", 0, 3, 1);
    (void)memo.current();                // a state nobody asks for
    set_pred(anna, "A", 0, 1, 1);
    EXPECT_EQ(ask(*memo.current()), 2);  // the same count of predictions: taken over
    // A second match predicted raises the print from 1 to 2, so the value is computed a third
    // time.
    set_pred(anna, "A", 1, 1, 1);
    EXPECT_EQ(ask(*memo.current()), 3);
}

// ---- a state made from the one before it ----

// What a fresh computation says, field by field: the board against get_leaderboard's pass over
// the tables, everything else against a state computed afresh.
void expect_as_fresh(const scoring::PoolState& state) {
    // Reads the database as it is now, so the state must be of the current version and nothing may
    // be written between making it and calling this. A fatal check leaves this function only; a
    // caller that has to stop needs ASSERT_NO_FATAL_FAILURE.
    const auto board = scoring::get_leaderboard();
    ASSERT_EQ(state.board.size(), board.size());
    const auto row = [](const scoring::LeaderboardEntry& e) {
        return std::tuple(e.id, e.name, e.score, e.max_possible, e.match_done, e.ko_done, e.exact, e.rank);
    };
    for (size_t i = 0; i < board.size(); ++i) ASSERT_EQ(row(state.board[i]), row(board[i])) << "place " << i + 1;
    // The lookup by id must lead to the row inside this state's own board, not to a row of the
    // state it was made from.
    for (size_t i = 0; i < board.size(); ++i) ASSERT_EQ(state.entry(board[i].id), &state.board[i]);
    const auto exact = scoring::exact_scores_ranking(board);
    ASSERT_EQ(state.exact.size(), exact.size());
    for (size_t i = 0; i < exact.size(); ++i)
        ASSERT_EQ(std::tie(state.exact[i].id, state.exact[i].exact, state.exact[i].rank),
                  std::tie(exact[i].id, exact[i].exact, exact[i].rank));

    auto db = storage::get_db();
    const auto fresh = scoring::compute_pool_state(db);
    EXPECT_EQ(std::tie(state.prizes.n_total, state.prizes.n_paid, state.prizes.pot, state.prizes.prijs_1e),
              std::tie(fresh->prizes.n_total, fresh->prizes.n_paid, fresh->prizes.pot, fresh->prizes.prijs_1e));
    EXPECT_EQ(std::tie(state.counts.participants, state.counts.approved, state.counts.pending, state.counts.group_results,
                       state.counts.ko_results),
              std::tie(fresh->counts.participants, fresh->counts.approved, fresh->counts.pending,
                       fresh->counts.group_results, fresh->counts.ko_results));
    // Asking for the predictions here also has them made for the state, so both that path and the
    // board are compared after a change.
    const auto& mine = state.predictions()->members;
    const auto& theirs = fresh->predictions()->members;
    ASSERT_EQ(mine.size(), theirs.size());
    for (size_t i = 0; i < mine.size(); ++i) {
        const auto& a = *mine[i];
        const auto& b = *theirs[i];
        ASSERT_EQ(std::tie(a.id, a.name, a.scores, a.rankings, a.match_rows, a.ko_rows, a.paid),
                  std::tie(b.id, b.name, b.scores, b.rankings, b.match_rows, b.ko_rows, b.paid));
        for (size_t k = 0; k < a.ko.size(); ++k)
            ASSERT_EQ(std::tie(a.ko[k].h, a.ko[k].a, a.ko[k].winner), std::tie(b.ko[k].h, b.ko[k].a, b.ko[k].winner));
    }
    EXPECT_EQ(state.predictions()->ko_results, fresh->predictions()->ko_results);
    EXPECT_EQ(state.inputs.pts, fresh->inputs.pts);
}

// A connection of its own, as the sqlite3 shell or another program would write.
class OtherConnection {
public:
    // Opens the file that paths() names at this moment, so the temporary database has to be set up
    // first.
    OtherConnection() { sqlite3_open(paths().db_path.c_str(), &db_); }
    ~OtherConnection() { sqlite3_close(db_); }
    // Changes made here pass by the program's own storage functions, so the memo can learn of them
    // from the database file alone.
    void exec(const std::string& sql) { ASSERT_EQ(sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sql; }

private:
    sqlite3* db_ = nullptr;
};

// A random pool changed at random, step by step: the kept state made from the one before must be
// what a fresh computation gives after every step.
TEST(PoolMemo, AStateMadeFromTheOneBeforeIsWhatAFreshComputationGives) {
    TempDb tdb;
    // A fixed seed: the same changes come in the same order in each run, so a failing step can be
    // repeated.
    std::mt19937 rng(27);
    const auto pick = [&](int n) { return int(rng() % unsigned(n)); };
    const auto& letters = tournament::group_letters();
    const auto& ko_ids = tournament::ko_match_ids();
    const auto team = [&] {
        const auto& g = tournament::GROUPS.at(letters[size_t(pick(3))]);  // few teams: many right picks
        return g[size_t(pick(4))];
    };
    const std::vector<std::string> names{"Anna", "Bram", "Cas", "Anna", "Daan"};  // equal names too
    std::vector<long long> ids;
    // Deleted participants stay in ids, so later changes are also aimed at participants who no
    // longer exist.
    const auto someone = [&] { return ids[size_t(pick(int(ids.size())))]; };
    const auto add = [&](bool approved) {
        const long long n = (long long)ids.size();
        ids.push_back(add_participant(names[size_t(pick(int(names.size())))], "p" + std::to_string(n) + "@x.nl", approved));
    };
    // Up to 29 scores are drawn from 24 matches, so one save can name the same match twice. About
    // one knock-out record in five has no winner.
    const auto save = [&](long long pid) {
        std::vector<storage::ScoreRow> rows;
        for (int k = pick(30); k > 0; --k) rows.push_back({letters[size_t(pick(4))], pick(6), pick(3), pick(3)});
        KoMap records;
        for (int k = pick(6); k > 0; --k) records[ko_ids[size_t(pick(int(ko_ids.size())))]] = KoRecord{1, 0, "", pick(5) ? team() : ""};
        storage::save_predictions(pid, rows, records);
    };
    // Numbers 0, 6, 12 and 18 start unapproved, so that approving has an effect from the start.
    for (int i = 0; i < 24; ++i) add(i % 6 != 0);
    for (long long pid : ids) save(pid);
    for (int k = 0; k < 20; ++k) set_result(letters[size_t(pick(4))], pick(6), pick(3), pick(3));
    for (int k = 0; k < 3; ++k) set_ko_result(ko_ids[size_t(pick(int(ko_ids.size())))], team());

    OtherConnection other;
    // A step picks from this list with equal chance; the save stands in it twice to come up twice
    // as often. Changes run both through the storage functions and through the other connection,
    // as the memo has to notice either.
    const std::vector<std::function<void()>> changes{
        [&] { save(someone()); },
        [&] { save(someone()); },
        [&] { set_result(letters[size_t(pick(4))], pick(6), pick(3), pick(3)); },
        [&] { exec("DELETE FROM match_results WHERE grp = '" + letters[size_t(pick(4))] + "' AND match_idx = " + std::to_string(pick(6))); },
        [&] { set_ko_result(pick(4) ? ko_ids[size_t(pick(int(ko_ids.size())))] : tournament::FINAL_ID, team()); },
        [&] { set_ko_result(ko_ids[size_t(24 + pick(7))], team()); },  // the semi-finals and the final: the finalist bonus
        [&] { other.exec("DELETE FROM ko_results WHERE match_id = " + std::to_string(ko_ids[size_t(pick(int(ko_ids.size())))])); },
        [&] { storage::approve_participant(someone()); },
        [&] { other.exec("UPDATE participants SET approved = 0 WHERE id = " + std::to_string(someone())); },
        [&] { storage::delete_participant(someone()); },
        [&] { add(pick(2)); },
        [&] { storage::set_paid(someone(), pick(2)); },
        [&] { other.exec("UPDATE participants SET name = '" + names[size_t(pick(int(names.size())))] + "' WHERE id = " + std::to_string(someone())); },
        [&] {
            // The keys come from different kinds of points, and a value may be 0, so a rule can
            // also stop giving points.
            const char* keys[] = {"exact_score", "correct_winner", "group_1", "group_4", "r32", "sf", "final", "bonus_finalist_pts"};
            storage::save_setting_val(keys[pick(8)], std::to_string(pick(9)));
        },
        [&] { storage::save_setting_val("bonus_finalist_enabled", pick(2) ? "1" : "0"); },
        [&] { storage::save_setting_val(pick(2) ? "inleg" : "pct_1e", std::to_string(5 + pick(50))); },
        [&] { storage::save_setting_val("session_gen_pid_" + std::to_string(someone()), std::to_string(pick(100))); },
        [&] {
            other.exec("UPDATE match_preds SET home_goals = " + std::to_string(pick(3)) + " WHERE participant_id = " +
                       std::to_string(someone()) + " AND grp = 'A'");
        },
        [&] { other.exec("DELETE FROM ko_preds WHERE participant_id = " + std::to_string(someone())); },
        [&] { set_ranking_pred(someone(), letters[size_t(pick(4))], {team(), team(), team(), team()}); },
        [&] { set_ranking_result(letters[size_t(pick(4))], {team(), team(), team(), team()}); },
        // Rows no page writes: keys of another type, matches that do not exist.
        [&] {
            const std::string p = std::to_string(someone());
            // SQLite stores a value that does not fit the column's type as it is, so a participant
            // "7x" or 7.5 and a match index 0.5 really end up in the tables. Both ways of
            // computing must treat such rows alike. The last statement clears the match
            // predictions with such keys again.
            const char* odd[] = {
                "INSERT OR REPLACE INTO match_preds (participant_id, grp, match_idx, home_goals, away_goals) VALUES ($p, 'Z', 0, 1, 0)",
                "INSERT OR REPLACE INTO match_preds (participant_id, grp, match_idx, home_goals, away_goals) VALUES ($p, 'A', 0.5, 1, 0)",
                "INSERT OR REPLACE INTO match_preds (participant_id, grp, match_idx, home_goals, away_goals) VALUES ($p || 'x', 'A', 1, 1, 0)",
                "INSERT OR REPLACE INTO match_preds (participant_id, grp, match_idx, home_goals, away_goals) VALUES ($p + 0.5, 'B', 2, 1, 0)",
                "INSERT OR REPLACE INTO match_preds (participant_id, grp, match_idx, home_goals, away_goals) VALUES ($p, 'C', 3, NULL, 2)",
                "INSERT OR REPLACE INTO ko_preds (participant_id, match_id, winner) VALUES ($p, 200, 'Mexico')",
                "INSERT OR REPLACE INTO ko_preds (participant_id, match_id, winner) VALUES ($p, 103.5, 'Mexico')",
                "INSERT OR REPLACE INTO ko_preds (participant_id, match_id, winner) VALUES ($p, 75, NULL)",
                "INSERT OR REPLACE INTO group_preds (participant_id, grp, pos1) VALUES ($p, CAST('A' AS BLOB), 'Mexico')",
                "DELETE FROM match_preds WHERE typeof(participant_id) <> 'integer' OR typeof(match_idx) <> 'integer'",
            };
            std::string sql = odd[pick(10)];
            // The last statement has no "$p", hence the test for npos.
            if (const size_t at = sql.find("$p"); at != std::string::npos) sql.replace(at, 2, p);
            other.exec(sql);
        },
    };
    scoring::PoolMemo memo;
    expect_as_fresh(*memo.current());
    for (int step = 0; step < 150; ++step) {
        SCOPED_TRACE("step " + std::to_string(step));
        // One to three changes fall between two states, so a step may have to take in changes to
        // several tables at once.
        for (int k = 1 + pick(3); k > 0; --k) changes[size_t(pick(int(changes.size())))]();
        const auto state = memo.current();
        // Stops at the first step that differs: later states build on this one and would repeat
        // its error.
        ASSERT_NO_FATAL_FAILURE(expect_as_fresh(*state));
    }
    // The comparisons would also pass if each state were computed afresh. This bound, against 151
    // requests, shows that the shorter way was really taken.
    EXPECT_LT(memo.full_computations(), 20) << "most states made from the one before";
}

// A change the counts cannot tell apart from another file, or too many changed participants, make
// the next state afresh; what they tell is read again for the changed participants alone.
TEST(PoolMemo, ComputesAfreshWhenTheCountsDoNotTellWhatChanged) {
    struct Case {
        const char* name;
        std::function<void()> change;
        bool afresh;
    };
    // The first row's lambda refers to this vector, which is filled after the table is made but
    // before any change runs.
    std::vector<long long> ids;
    // For the last row the limit is 400 / 8 + 64 = 114 changed participants, and the update
    // touches 200. The rows run on one database in this order, each starting from the state that
    // the one before it left.
    const Case cases[] = {
        {"one participant's save", [&] { set_pred(ids[0], "A", 1, 3, 3); }, false},
        {"a result", [&] { set_result("A", 2, 0, 3); }, false},
        {"a points setting", [&] { storage::save_setting_val("exact_score", "7"); }, false},
        {"another file (its own origin)", [&] { exec("UPDATE pool_version SET origin = origin + 1"); }, true},
        {"an older copy of the file", [&] { exec("UPDATE pool_version SET n = n - 100"); }, true},
        {"a table stamped before the kept state", [&] { exec("UPDATE pool_version SET match_results = n - 200"); }, true},
        {"the schema", [&] { exec("CREATE TABLE scratch (a INTEGER)"); }, true},
        {"more than an eighth of the pool and 64 more",
         [&] { exec("UPDATE match_preds SET home_goals = 4 WHERE participant_id <= 200"); }, true},
    };
    TempDb tdb;
    fill_pool(400);
    for (long long id = 1; id <= 400; ++id) ids.push_back(id);
    scoring::PoolMemo memo;
    // Makes the first state, a full computation, before the counting starts, so that the first row
    // does not pay for it.
    memo.current();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const long long before = memo.full_computations();
        c.change();
        const auto state = memo.current();
        EXPECT_EQ(memo.full_computations() - before, c.afresh ? 1 : 0);
        // Whichever way the state was made, its content must be right; the count above tells only
        // which way it was.
        expect_as_fresh(*state);
    }
}

// A restore replaces every table's rows: the state after it is computed afresh and is the restored pool's.
TEST(PoolMemo, ARestoreMakesTheNextStateAfresh) {
    TempDb tdb;
    fill_pool(40);
    storage::BackupContent backup = storage::empty_backup_content();
    // Counts the tables begun so far. The first callback runs at the start of a table and the
    // second for its rows, so a row belongs to index table - 1.
    size_t table = 0;
    storage::read_backup_tables([&](const char*, const std::vector<const char*>&) { ++table; },
                                [&](const std::vector<nlohmann::json>& values) {
                                    auto& rows = backup.tables[table - 1];
                                    rows.add_row();
                                    for (size_t c = 0; c < values.size(); ++c) {
                                        // Whole numbers and strings are copied into their column;
                                        // for any other value, such as null, the cell stays as
                                        // add_row made it.
                                        if (values[c].is_number_integer()) rows.set(c, values[c].get<long long>());
                                        if (values[c].is_string()) rows.set(c, std::string_view(values[c].get_ref<const std::string&>()));
                                    }
                                });
    // Moves the pool away from the backup in two ways, changed goals and ten participants fewer,
    // so that a state kept by mistake would show 30 rows instead of 40.
    exec("UPDATE match_preds SET home_goals = 3");
    exec("DELETE FROM participants WHERE id > 30");
    scoring::PoolMemo memo;
    const auto before = memo.current()->board;
    ASSERT_EQ(before.size(), 30u);
    storage::restore_backup_tables(backup);
    const auto after = memo.current();
    // One computation for the state before the restore and one for the state after it.
    EXPECT_EQ(memo.full_computations(), 2);
    EXPECT_EQ(after->board.size(), 40u);
    expect_as_fresh(*after);
}

// After a result the scores come from the predictions in memory: no prediction table is read.
TEST(PoolState, AfterAResultOnlyTheSharedTablesAreRead) {
    TempDb tdb;
    fill_pool(20);
    auto db = storage::get_db();
    // Computed before the recorder is attached, so the prediction tables that it reads do not end
    // up in the set.
    const auto earlier = scoring::compute_pool_state(db);
    set_result("A", 0, 3, 3);
    std::set<std::string> read;
    sqlite3_set_authorizer(sqlite(db).getHandle(), record_read, &read);
    const auto next = scoring::next_pool_state(db, earlier);
    sqlite3_set_authorizer(sqlite(db).getHandle(), nullptr, nullptr);
    for (const char* table : {"match_preds", "group_preds", "ko_preds"}) EXPECT_FALSE(read.count(table)) << table;
    // Shows that the recorder was at work; otherwise the absence of the prediction tables would
    // prove nothing.
    EXPECT_TRUE(read.count("match_results"));
    const auto total = [](const scoring::PoolState& s) {
        long long sum = 0;
        for (const auto& e : s.board) sum += e.score;
        return sum;
    };
    // The match went from 1–0 to 3–3. Participants 4, 10 and 16 lose their exact score, while
    // those who predicted a draw, such as 1 and 6, now have the outcome right.
    EXPECT_NE(total(*next), total(*earlier));
    // Compares the members' pointers: the next state holds the very same objects, so none was
    // built again.
    EXPECT_EQ(next->predictions()->members, earlier->predictions()->members);
}

}  // namespace
