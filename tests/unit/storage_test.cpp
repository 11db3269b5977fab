// The database: schema creation and migration, seeding, typed readers and the ranking writers.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <set>
#include <thread>

#include "storage/db.hpp"
#include "storage/logo.hpp"
#include "storage/participants.hpp"
#include "storage/predictions.hpp"
#include "storage/settings.hpp"
#include "support/fill.hpp"
#include "support/private_files.hpp"
#include "support/sql.hpp"
#include "support/temp_db.hpp"
#include "tournament/standings.hpp"
#include "tournament/tournament.hpp"
#include "util/clock.hpp"

namespace {

using namespace kp;
using Rows = std::vector<std::pair<std::string, std::string>>;

// The connection is let go on return, which ends an open transaction, so a BEGIN in one call does
// not last into the next. Steps that belong to one transaction need a handle of their own, as in
// store_result_and_rerank.
void exec(const std::string& sql) {
    auto db = storage::get_db();
    sqlite(db).exec(sql);
}

std::vector<std::string> columns_of(const std::string& table) {
    auto db = storage::get_db();
    SQLite::Statement q(sqlite(db), "PRAGMA table_info(" + table + ")");
    std::vector<std::string> names;
    while (q.executeStep()) names.push_back(q.getColumn("name").getString());
    return names;
}

std::set<std::string> tables() {
    auto db = storage::get_db();
    // Names starting with sqlite_ belong to SQLite itself, such as sqlite_sequence, which appears
    // as soon as a table uses AUTOINCREMENT.
    SQLite::Statement q(sqlite(db), "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'");
    std::set<std::string> names;
    while (q.executeStep()) names.insert(q.getColumn(0).getString());
    return names;
}

// Every object's definition and every setting: what init_db could change.
Rows snapshot() {
    auto db = storage::get_db();
    Rows rows;
    SQLite::Statement schema(sqlite(db), "SELECT name, sql FROM sqlite_master ORDER BY name");
    while (schema.executeStep()) rows.emplace_back(schema.getColumn(0).getString(), schema.getColumn(1).getString());
    // Rowid order makes a row that was deleted and inserted again show up as a change: it moves to
    // the end even when its key and value are the same.
    SQLite::Statement settings(sqlite(db), "SELECT key, value FROM settings ORDER BY rowid");
    while (settings.executeStep())
        rows.emplace_back(settings.getColumn(0).getString(), settings.getColumn(1).getString());
    return rows;
}

// The twelve tables of the pool and the version of the pool's rankings with its record of changed participants.
const std::set<std::string> ALL_TABLES{
    "participants", "match_preds",   "group_preds",   "ko_preds",        "match_results", "group_results",
    "ko_results",   "settings",      "chat_messages", "online_status", "match_reactions", "match_emoji",
    "pool_version", "pool_changed",  "admin_log",     "result_corrections"};

// The order counts. ALTER TABLE ADD COLUMN puts a new column at the end, so with paid last a new
// database and one that only lacked paid end up with the same layout.
const std::vector<std::string> PARTICIPANT_COLUMNS{"id",       "name",       "email", "password_hash",
                                                   "approved", "unlocked",   "created_at", "paid"};

TEST(Schema, FreshDatabaseHasAllTablesAndPaidIsTheLastParticipantColumn) {
    kp::testing::TempDb tdb;
    EXPECT_EQ(tables(), ALL_TABLES);
    EXPECT_EQ(columns_of("participants"), PARTICIPANT_COLUMNS);
}

// One earlier layout of participants, with the columns expected after init_db. Added columns
// follow the existing ones, so expected_columns is not simply the order of a new database. The
// name becomes part of the test's name and may hold only letters, digits and underscores.
struct OlderSchema {
    const char* name;
    const char* participants_sql;
    std::vector<std::string> expected_columns;
};

class Migration : public ::testing::TestWithParam<OlderSchema> {};

TEST_P(Migration, OlderDatabaseGainsColumnsWithZeroAndTheMissingTables) {
    // Without init the file has no tables yet, so the older participants table can be put in place
    // before init_db sees the database.
    kp::testing::TempDb tdb(/*init=*/false);
    exec(GetParam().participants_sql);
    // Names only columns that both older layouts have, and leaves the later ones to init_db.
    exec("INSERT INTO participants (name, email, password_hash) VALUES ('Anna', 'anna@example.com', 'h')");

    storage::init_db();

    EXPECT_EQ(columns_of("participants"), GetParam().expected_columns);
    EXPECT_EQ(tables(), ALL_TABLES);
    const auto anna = storage::get_participant_by_email("anna@example.com");
    ASSERT_TRUE(anna);
    EXPECT_EQ(anna->name, "Anna");
    EXPECT_EQ(anna->approved, 0);
    EXPECT_EQ(anna->unlocked, 0);
    EXPECT_EQ(anna->paid, 0);
    auto db = storage::get_db();
    // Looks at the stored values beside the typed reader: in SQL, NULL = 0 is not true, so a
    // column added without a default of 0 would give a count of 0 here.
    EXPECT_EQ(sqlite(db).execAndGet("SELECT COUNT(*) FROM participants WHERE approved = 0 AND unlocked = 0 AND paid = 0").getInt(), 1);
}

// The first layout gains three columns after created_at, in the order approved, unlocked, paid.
// The second gains only paid and so ends up equal to PARTICIPANT_COLUMNS.
INSTANTIATE_TEST_SUITE_P(
    Storage, Migration,
    ::testing::Values(
        OlderSchema{"WithoutApprovedUnlockedPaid",
                    "CREATE TABLE participants (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL, "
                    "email TEXT UNIQUE NOT NULL COLLATE NOCASE, password_hash TEXT NOT NULL, "
                    "created_at TEXT DEFAULT CURRENT_TIMESTAMP)",
                    {"id", "name", "email", "password_hash", "created_at", "approved", "unlocked", "paid"}},
        OlderSchema{"WithoutPaid",
                    "CREATE TABLE participants (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL, "
                    "email TEXT UNIQUE NOT NULL COLLATE NOCASE, password_hash TEXT NOT NULL, "
                    "approved INTEGER DEFAULT 0, unlocked INTEGER DEFAULT 0, "
                    "created_at TEXT DEFAULT CURRENT_TIMESTAMP)",
                    PARTICIPANT_COLUMNS}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Schema, InitDbFailsWhenAParticipantColumnCannotBeAdded) {
    // A view cannot be altered: stands in for a damaged file on which ADD COLUMN fails for good.
    kp::testing::TempDb tdb(/*init=*/false);
    // The view lacks approved, unlocked and paid, so init_db has columns to add and must run into
    // the failure. The error has to come out instead of leaving a database that is only half
    // migrated in use.
    exec("CREATE VIEW participants AS SELECT 1 AS id, 'n' AS name, 'e' AS email, 'h' AS password_hash, "
         "'t' AS created_at");
    EXPECT_ANY_THROW(storage::init_db());
}

TEST(Schema, InitDbOnAnUpToDateDatabaseChangesNothingAndKeepsChangedSettings) {
    kp::testing::TempDb tdb;
    // 15 differs from the seeded 10, so a start that wrote the defaults again would show in the
    // snapshot and in the last check.
    storage::save_setting_val("inleg", "15");
    const Rows before = snapshot();

    storage::init_db();

    EXPECT_EQ(snapshot(), before);
    EXPECT_EQ(storage::get_setting_val("inleg"), "15");
}

// ---- the journal, the kept connections and the pool version ----

// The data directory as the program makes it: private, like the database in it.
TEST(Journal, WriteAheadLogWithCompanionsAsPrivateAsTheDatabase) {
    kp::testing::TempDb tdb(false);
    Paths p = paths();
    p.data_dir = tdb.dir().str() + "/data";
    p.db_path = p.data_dir + "/kopbalpot.db";
    // The paths have to point at the new folder before init_db opens the database, and the folder
    // has to exist by then, since SQLite creates a missing file but not a missing directory.
    set_paths(p);
    create_private_directory(p.data_dir);
    storage::init_db();
    storage::save_setting_val("inleg", "12");
    // Keeps a connection open during the checks below: SQLite removes the -wal and -shm files when
    // the last connection to a database closes.
    auto db = storage::get_db();
    EXPECT_EQ(sqlite(db).execAndGet("PRAGMA journal_mode").getString(), "wal");
    EXPECT_TRUE(kp::testing::is_private_file(p.db_path));
    if (kp::testing::under_wine()) return;  // its new files take the umask, not the folder's list
    for (const char* suffix : {"-wal", "-shm"}) EXPECT_TRUE(kp::testing::only_owner_can_open(p.db_path + suffix));
}

// synchronous: 1 is NORMAL (a commit does not wait for the disk), 2 FULL.
TEST(Journal, CommitsWaitForTheDiskOnlyWhereTheRollbackJournalNeedsIt) {
    kp::testing::TempDb tdb;  // init_db switched to the log on this thread's kept connection
    EXPECT_EQ(kp::testing::sql_int("PRAGMA synchronous"), 1);
    // A new thread has no kept connection and opens its own. The journal mode is stored in the
    // file but synchronous belongs to the connection, so it has to be set again on each one that
    // is opened.
    std::thread([] { EXPECT_EQ(kp::testing::sql_int("PRAGMA synchronous"), 1); }).join();

    // SQLite leaves write-ahead logging only when no other connection has the file open, so the
    // kept ones have to go before the mode is changed.
    storage::close_idle_connections();
    SQLite::Database(tdb.db_path(), SQLite::OPEN_READWRITE).exec("PRAGMA journal_mode = DELETE");
    // A connection opened now finds a rollback journal. With that journal, NORMAL can leave a
    // damaged database after a power cut, where with the log it costs at most the latest commits;
    // hence FULL here.
    EXPECT_EQ(kp::testing::sql_int("PRAGMA synchronous"), 2);
}

TEST(Connections, AKeptConnectionSeesWhatAnotherConnectionCommitted) {
    kp::testing::TempDb tdb;
    EXPECT_EQ(storage::get_setting_val("inleg"), "10");  // this thread now keeps its connection
    SQLite::Database other(tdb.db_path(), SQLite::OPEN_READWRITE);
    other.exec("UPDATE settings SET value = '11' WHERE key = 'inleg'");
    // Had the first read left its transaction open, the kept connection would still look at the
    // old snapshot and answer 10.
    EXPECT_EQ(storage::get_setting_val("inleg"), "11");
}

TEST(Connections, AKeptStatementEndsItsReadWhenLetGoAndServesEachUseApart) {
    kp::testing::TempDb tdb;
    // The order makes the first row predictable, so that two separate statements can be compared
    // on it.
    constexpr const char* KEYS = "SELECT key FROM settings ORDER BY key";
    {
        // The block sets the moment of release: second, first and then db are let go at its end,
        // in reverse order of declaration, before the other connection writes.
        auto db = storage::get_db();
        storage::Query first(db, KEYS);
        // A single step of a query with many rows leaves the statement active, and with it the
        // read transaction on this connection.
        ASSERT_TRUE(first->executeStep());
        // The same text while the first is under way: a statement of its own, from the first row.
        storage::Query second(db, KEYS);
        ASSERT_TRUE(second->executeStep());
        EXPECT_EQ(second->getColumn(0).getString(), first->getColumn(0).getString());
    }
    // Both reads stopped halfway; had either stayed open, the kept connection would still see
    // the old snapshot.
    SQLite::Database other(tdb.db_path(), SQLite::OPEN_READWRITE);
    other.exec("UPDATE settings SET value = '11' WHERE key = 'inleg'");
    EXPECT_EQ(storage::get_setting_val("inleg"), "11");

    // A failed use leaves nothing behind for the next one.
    constexpr const char* INSERT = "INSERT INTO settings (key, value) VALUES (?, ?)";
    auto db = storage::get_db();
    {
        // The key inleg was seeded, so this insert breaks the uniqueness of the key. The block
        // lets the statement go before the same text is asked for again.
        storage::Query q(db, INSERT);
        q->bind(1, "inleg");
        q->bind(2, "12");
        EXPECT_THROW(q->exec(), SQLite::Exception);
    }
    storage::Query q(db, INSERT);
    // SQLite refuses to bind to a statement that has been stepped and not reset, so this works
    // only if the failed use was cleared when it was let go. The new key then inserts one row,
    // which is the 1 that exec returns.
    q->bind(1, "nieuw");
    q->bind(2, "1");
    EXPECT_EQ(q->exec(), 1);
}

TEST(Connections, AConnectionLetGoInTheMiddleOfATransactionEndsItAndHoldsNoLock) {
    kp::testing::TempDb tdb;
    {
        // The handle is let go with the transaction still open. BEGIN IMMEDIATE takes the write
        // lock at once, so a connection kept in this state would block every other writer.
        auto db = storage::get_db();
        sqlite(db).exec("BEGIN IMMEDIATE");
        sqlite(db).exec("UPDATE settings SET value = '99' WHERE key = 'inleg'");
    }
    SQLite::Database other(tdb.db_path(), SQLite::OPEN_READWRITE);  // no busy wait: a held lock fails at once
    other.exec("UPDATE settings SET value = '13' WHERE key = 'pct_1e'");
    // The 99 was never committed, so the seeded 10 is back, while the other connection's write of
    // 13 went through.
    EXPECT_EQ(storage::get_setting_val("inleg"), "10");
    EXPECT_EQ(storage::get_setting_val("pct_1e"), "13");
}

TEST(Connections, AWriteWaitsForAnotherWritersLockAndGivesUpAfterTheLockWait) {
    kp::testing::TempDb tdb;
    EXPECT_EQ(storage::lock_wait(), std::chrono::seconds(5));
    SQLite::Database other(tdb.db_path(), SQLite::OPEN_READWRITE);
    // Takes the write lock before the thread starts, so the save below is sure to find it held.
    // Nothing on this thread touches the other connection again until the thread is joined.
    other.exec("BEGIN IMMEDIATE");
    std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        other.exec("COMMIT");
    });
    storage::save_setting_val("inleg", "14");  // waits for the commit instead of failing
    release.join();
    EXPECT_EQ(storage::get_setting_val("inleg"), "14");

    // The real wait shortened, so that the failure is seen without waiting out 3 x 5 s.
    constexpr auto WAIT = std::chrono::milliseconds(100);
    // Puts the normal wait back from its destructor, so that it is also restored when the test is
    // left early by an exception; the wait is shared with the tests that follow.
    struct Shortened {
        Shortened() { storage::set_lock_wait(WAIT); }
        ~Shortened() { storage::set_lock_wait(storage::LOCK_WAIT); }
    } shortened;
    other.exec("BEGIN IMMEDIATE");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_THROW(storage::save_setting_val("inleg", "15"), SQLite::Exception);
    // Three tries of 100 ms each give at least 300 ms. There is no upper bound, because a busy
    // machine may take longer.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 3 * WAIT) << "each of the three tries waits it out";
    other.exec("ROLLBACK");
    // Still 14: the save that gave up must not have left its 15 behind, not even after the lock
    // was released.
    EXPECT_EQ(storage::get_setting_val("inleg"), "14");
}

// Gives each test its own database with the same rows. The database is a member, so it is made,
// tables and all, before SetUp fills it. Inside these tests the bare name PoolVersion means this
// fixture, which is why the stored type is written storage::PoolVersion.
class PoolVersion : public ::testing::Test {
protected:
    kp::testing::TempDb tdb;
    void SetUp() override {
        // One row in every table, so that each update and delete below changes something.
        exec("INSERT INTO participants (name, email, password_hash, approved) VALUES ('Anna', 'anna@example.com', 'h', 1)");
        exec("INSERT INTO match_preds (participant_id, grp, match_idx, home_goals, away_goals) VALUES (1, 'A', 0, 1, 0)");
        exec("INSERT INTO group_preds (participant_id, grp, pos1, pos2, pos3, pos4) VALUES (1, 'A', 'a', 'b', 'c', 'd')");
        exec("INSERT INTO ko_preds (participant_id, match_id, home_goals, away_goals, winner) VALUES (1, 73, 1, 0, 'a')");
        exec("INSERT INTO match_results (grp, match_idx, home_goals, away_goals) VALUES ('A', 0, 1, 0)");
        exec("INSERT INTO group_results (grp, pos1, pos2, pos3, pos4) VALUES ('A', 'a', 'b', 'c', 'd')");
        exec("INSERT INTO ko_results (match_id, home_goals, away_goals, winner) VALUES (73, 1, 0, 'a')");
        exec("INSERT INTO settings (key, value) VALUES ('prev_scores', '{}')");
        exec("INSERT INTO online_status (pid, name, last_seen) VALUES (1, 'Anna', '2026-06-12T09:00:00')");
    }
    // Reads through a newly borrowed handle on each call, so that the answer includes what exec
    // has just committed. Empty when the version cannot be relied on, as when a versioned table
    // lacks its triggers.
    std::optional<storage::PoolVersion> version() {
        auto db = storage::get_db();
        return storage::read_pool_version(db);
    }
};

TEST_F(PoolVersion, RisesWithEveryChangeOfAVersionedTableAndWithNothingElse) {
    struct Case {
        const char* sql;
        bool rises;
    };
    // The cases share one database and run in this order. For each table the delete comes last,
    // since it leaves no rows for an update to change. The final case matches no row: a trigger
    // that fires per row then does nothing, so the statement alone must not raise the version.
    const Case cases[] = {
        {"INSERT INTO participants (name, email, password_hash) VALUES ('Bram', 'bram@example.com', 'h')", true},
        {"UPDATE participants SET paid = 1", true},
        {"DELETE FROM participants", true},
        {"INSERT INTO match_preds (participant_id, grp, match_idx, home_goals, away_goals) VALUES (1, 'A', 1, 0, 0)", true},
        {"UPDATE match_preds SET home_goals = 2", true},
        {"DELETE FROM match_preds", true},
        {"INSERT INTO group_preds (participant_id, grp) VALUES (1, 'B')", true},
        {"UPDATE group_preds SET pos1 = 'b', pos2 = 'a'", true},
        {"DELETE FROM group_preds", true},
        {"INSERT INTO ko_preds (participant_id, match_id, winner) VALUES (1, 74, 'b')", true},
        {"UPDATE ko_preds SET winner = 'b'", true},
        {"DELETE FROM ko_preds", true},
        {"INSERT OR REPLACE INTO match_results (grp, match_idx, home_goals, away_goals) VALUES ('A', 0, 3, 3)", true},
        {"UPDATE match_results SET away_goals = 2", true},
        {"DELETE FROM match_results", true},
        {"INSERT INTO group_results (grp) VALUES ('B')", true},
        {"UPDATE group_results SET pos1 = 'b', pos2 = 'a'", true},
        {"DELETE FROM group_results", true},
        {"INSERT INTO ko_results (match_id, winner) VALUES (74, 'b')", true},
        {"UPDATE ko_results SET winner = 'b'", true},
        {"DELETE FROM ko_results", true},
        {"INSERT INTO settings (key, value) VALUES ('bonus_finalist_enabled', '1') "
         "ON CONFLICT (key) DO UPDATE SET value = excluded.value", true},
        {"INSERT INTO settings (key, value) VALUES ('ko_best3_pid_1', '{}')", true},
        {"DELETE FROM settings WHERE key = 'inleg'", true},
        {"UPDATE settings SET value = '{\"1\": 4}' WHERE key = 'prev_scores'", false},
        {"DELETE FROM settings WHERE key = 'prev_scores'", false},
        {"UPDATE online_status SET last_seen = '2026-06-12T09:00:05'", false},
        {"INSERT INTO chat_messages (pid, name, message, created_at) VALUES (1, 'Anna', 'hoi', '2026-06-12T09:00:00')", false},
        {"UPDATE match_results SET home_goals = 9 WHERE grp = 'Z'", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sql);
        // Read again for each case, so that the rises of earlier cases do not count.
        const auto before = version();
        ASSERT_TRUE(before);
        exec(c.sql);
        EXPECT_EQ(version() != before, c.rises);
    }
}

TEST_F(PoolVersion, AbsentOnceAVersionedTableLostItsTriggersUntilTheNextStart) {
    // Dropping a table drops its triggers too, and the table made again under the same name has
    // none. Changes to it would go unnoticed, so the version has to be absent rather than stay the
    // same.
    exec("DROP TABLE ko_results");
    exec("CREATE TABLE ko_results (match_id INTEGER PRIMARY KEY, home_goals INTEGER, away_goals INTEGER, "
         "penalty_winner TEXT, winner TEXT, updated_at TEXT DEFAULT CURRENT_TIMESTAMP)");
    EXPECT_FALSE(version());
    // init_db puts the missing triggers back, after which the version can be read again.
    storage::init_db();
    EXPECT_TRUE(version());
}

TEST(PoolVersionStart, AnotherFileCountsFromAnotherNumber) {
    // Both files are made in the same way and see the same writes, so a fixed starting number
    // would give them equal versions, and a version remembered from one file could pass for that
    // of the other. The first is released before the second is made.
    std::optional<storage::PoolVersion> first, second;
    {
        kp::testing::TempDb tdb;
        auto db = storage::get_db();
        first = storage::read_pool_version(db);
    }
    kp::testing::TempDb tdb;
    auto db = storage::get_db();
    second = storage::read_pool_version(db);
    ASSERT_TRUE(first && second);
    EXPECT_NE(first->changes, second->changes);
    EXPECT_NE(first->origin, second->origin);
}

// Each change moves its own table's count only, and names the participants whose rows it touched.
TEST_F(PoolVersion, EachTableCountsItsOwnChangesAndTheChangedParticipantsAreNamed) {
    // One statement with the index of the only table whose number may move and the ids that must
    // be named. The set is empty for tables that hold no participant's rows, such as match_results
    // and settings.
    struct Case {
        const char* sql;
        size_t table;  // in versioned_tables() order
        std::set<long long> participants;
    };
    // The cases build on each other: participant 7 is inserted, renumbered to 8 and then deleted
    // as 8. Renumbering names both 7 and 8, because the row leaves one participant and joins the
    // other. The predictions of 3 move to 4 in the same way. The values 'x' and 5.5 stay text and
    // a real number even in an INTEGER column, so they name nobody.
    const Case cases[] = {
        {"INSERT INTO participants (id, name, email, password_hash) VALUES (7, 'Bram', 'bram@example.com', 'h')", 0, {7}},
        {"UPDATE participants SET paid = 1 WHERE id = 1", 0, {1}},
        {"UPDATE participants SET id = 8 WHERE id = 7", 0, {7, 8}},
        {"DELETE FROM participants WHERE id = 8", 0, {8}},
        {"INSERT INTO match_preds (participant_id, grp, match_idx, home_goals, away_goals) VALUES (3, 'A', 1, 0, 0)", 1, {3}},
        {"UPDATE match_preds SET participant_id = 4 WHERE participant_id = 3", 1, {3, 4}},
        {"DELETE FROM match_preds WHERE participant_id = 4", 1, {4}},
        // A row that names no participant by a whole number belongs to nobody; its writes still count.
        {"INSERT INTO match_preds (participant_id, grp, match_idx) VALUES ('x', 'A', 2)", 1, {}},
        {"UPDATE match_preds SET participant_id = 5.5 WHERE participant_id = 'x'", 1, {}},
        {"UPDATE group_preds SET pos1 = 'z' WHERE participant_id = 1", 2, {1}},
        {"DELETE FROM ko_preds WHERE participant_id = 1", 3, {1}},
        {"UPDATE match_results SET away_goals = 2", 4, {}},
        {"INSERT INTO group_results (grp) VALUES ('B')", 5, {}},
        {"DELETE FROM ko_results", 6, {}},
        {"INSERT INTO settings (key, value) VALUES ('inleg', '12') ON CONFLICT (key) DO UPDATE SET value = excluded.value", 7, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sql);
        const auto before = version();
        ASSERT_TRUE(before);
        exec(c.sql);
        const auto after = version();
        ASSERT_TRUE(after);
        for (size_t t = 0; t < storage::NUM_VERSIONED_TABLES; ++t)
            EXPECT_EQ(after->tables[t] != before->tables[t], t == c.table) << storage::versioned_tables()[t];
        // A table takes its new number from the count shared by the whole pool, so it passes the
        // earlier total and not just the table's own previous number. In the last test on the
        // version, a change after 1000 gives 1001 both in changes and in the first table.
        EXPECT_GT(after->tables[c.table], before->changes);
        // The origin belongs to the file and stays put, however many changes follow.
        EXPECT_EQ(after->origin, before->origin);
        auto db = storage::get_db();
        // Asking from the count before the statement leaves out the participants of earlier cases.
        // The limit of 10 is well above the two that a case names at most.
        const auto changed = storage::participants_changed_since(db, before->changes, 10);
        ASSERT_TRUE(changed);
        EXPECT_EQ(std::set<long long>(changed->begin(), changed->end()), c.participants);
    }
    auto db = storage::get_db();
    // Since 0 the cases have touched participants 1, 3, 4, 7 and 8. Five do not fit in a limit of
    // 2, and the answer is then absent, not a shortened list that would look complete.
    EXPECT_FALSE(storage::participants_changed_since(db, 0, 2)) << "more than the limit";
}

// A file of an older version kept only the count, raised by triggers of other names: it gets the
// columns, the record of changed participants and the triggers that keep them.
TEST(PoolVersionStart, AnOlderFileGetsTheCountsOfEachTable) {
    kp::testing::TempDb tdb;
    // Takes the file back to the older layout: no record of changed participants, and a single row
    // holding only the count. The 1000 is a number to recognise, so that keeping it can be told
    // from starting afresh.
    exec("DROP TABLE pool_changed");
    exec("DROP TABLE pool_version");
    exec("CREATE TABLE pool_version (id INTEGER PRIMARY KEY CHECK (id = 1), n INTEGER NOT NULL)");
    exec("INSERT INTO pool_version (id, n) VALUES (1, 1000)");
    for (const char* table : storage::versioned_tables())
        for (const std::string op : {"insert", "update", "delete"}) {
            // Swaps the triggers for each pair of table and operation. No versioned row is written
            // between the drops above and init_db, so the count is still 1000 when the upgrade
            // starts.
            exec(std::string("DROP TRIGGER pool_change_") + table + "_" + op);
            exec(std::string("CREATE TRIGGER pool_version_") + table + "_" + op + " AFTER " + op + " ON " + table +
                 " BEGIN UPDATE pool_version SET n = n + 1; END");
        }
    storage::init_db();
    auto db = storage::get_db();
    // An old trigger left beside a new one would count each change twice. In GLOB the underscore
    // is an ordinary character, so the table pool_version itself does not match this pattern.
    EXPECT_EQ(sqlite(db).execAndGet("SELECT count(*) FROM sqlite_master WHERE name GLOB 'pool_version_*'").getInt(), 0);
    const auto before = storage::read_pool_version(db);
    ASSERT_TRUE(before);
    // The upgrade keeps the old count, and it adds nothing to it: the settings were already
    // seeded, so init_db has no row to insert.
    EXPECT_EQ(before->changes, 1000);
    EXPECT_NE(before->origin, 0);
    exec("INSERT INTO participants (name, email, password_hash) VALUES ('Anna', 'anna@example.com', 'h')");
    const auto after = storage::read_pool_version(db);
    EXPECT_EQ(after->changes, 1001);
    // One insert takes 1000 to 1001, and participants, the first versioned table, gets that same
    // number. Asked for the changes since 1000, the record names participant 1, the first id
    // handed out in this file.
    EXPECT_EQ(after->tables[0], 1001);
    EXPECT_EQ(storage::participants_changed_since(db, 1000, 10), std::vector<long long>{1});
}

// In a freshly seeded table rowid order is the order of insertion, which sorting by key would
// hide.
Rows settings_in_rowid_order() {
    auto db = storage::get_db();
    SQLite::Statement q(sqlite(db), "SELECT key, value FROM settings ORDER BY rowid");
    Rows rows;
    while (q.executeStep()) rows.emplace_back(q.getColumn(0).getString(), q.getColumn(1).getString());
    return rows;
}

TEST(Seeding, SeedsExactlyTheDefaultsInOrder) {
    kp::testing::TempDb tdb;
    // The whole list is compared, so an extra, missing or moved setting fails as well as a wrong
    // value. A new default therefore has to be added here too, at its place in the order.
    const Rows expected{
        {"exact_score", "4"},   {"correct_winner", "2"},
        {"group_1", "5"},       {"group_2", "4"},
        {"group_3", "3"},       {"group_4", "2"},
        {"r32", "8"},           {"r16", "13"},
        {"qf", "21"},           {"sf", "34"},
        {"final", "55"},        {"bonus_finalist_enabled", "0"},
        {"bonus_finalist_pts", "25"},
        {"inleg", "10"},        {"pct_1e", "45"},
        {"pct_2e", "25"},       {"pct_3e", "15"},
        {"pct_schutter", "10"}, {"pct_troost", "5"},
        {"navbar_logo_url", storage::default_logo_url()},
        {"navbar_logo_text", storage::DEFAULT_LOGO_TEXT},
        {"hide_preds_until_deadline", "0"},
    };
    EXPECT_EQ(settings_in_rowid_order(), expected);
    // The list above compares the logo text with the same constant, so an empty constant would
    // pass there unnoticed.
    EXPECT_FALSE(std::string(storage::DEFAULT_LOGO_TEXT).empty());
}

TEST(Seeding, NeverOverwritesAValueEvenAnEmptyOneButRestoresADeletedKey) {
    kp::testing::TempDb tdb;
    storage::save_setting_val("pct_2e", "");
    storage::save_setting_val("navbar_logo_url", "");
    storage::save_setting_val("exact_score", "6");
    exec("DELETE FROM settings WHERE key = 'final'");

    storage::init_db();

    // The fallback x tells a stored empty value from a missing key: if the row were gone, x would
    // come back.
    EXPECT_EQ(storage::get_setting_val("pct_2e", "x"), "");
    EXPECT_EQ(storage::get_setting_val("navbar_logo_url", "x"), "");
    EXPECT_EQ(storage::get_setting_val("exact_score"), "6");
    EXPECT_EQ(storage::get_setting_val("final"), "55");
}

TEST(Participants, ByEmailComparesLowerCasedFormsAndPrefersTheExactOne) {
    kp::testing::TempDb tdb;
    exec("INSERT INTO participants (name, email, password_hash) VALUES ('Anna', 'Anna@Example.com', 'h1')");
    // Rows stored before addresses were lower-cased beyond ASCII, one of them twice.
    exec("INSERT INTO participants (name, email, password_hash) VALUES ('Elodie', 'Élodie@example.com', 'h2')");
    // SQLite's NOCASE folds only ASCII letters, so É and é differ for the UNIQUE column and both
    // this row and the next can be stored.
    exec("INSERT INTO participants (name, email, password_hash) VALUES ('Groot', 'ÉLISE@voorbeeld.nl', 'h3')");
    exec("INSERT INTO participants (name, email, password_hash) VALUES ('Klein', 'élise@voorbeeld.nl', 'h4')");
    const struct {
        const char* lookup;
        const char* found;  // name, or nullptr when absent
    } cases[] = {
        {"Anna@Example.com", "Anna"},     {"anna@example.com", "Anna"},     {"ANNA@EXAMPLE.COM", "Anna"},
        {"anna@example.org", nullptr},    {"Élodie@example.com", "Elodie"}, {"élodie@EXAMPLE.com", "Elodie"},
        {"ÉLISE@voorbeeld.nl", "Groot"},  {"élise@voorbeeld.nl", "Klein"},  {"Élise@Voorbeeld.NL", "Groot"},
        {"' OR '1'='1", nullptr},
    };
    for (const auto& c : cases) {
        const auto p = storage::get_participant_by_email(c.lookup);
        if (c.found) {
            ASSERT_TRUE(p) << c.lookup;
            EXPECT_EQ(p->name, c.found) << c.lookup;
        } else {
            EXPECT_FALSE(p) << c.lookup;
        }
    }
}

TEST(Participants, InsertRefusesAnAddressInUseInAnyCase) {
    kp::testing::TempDb tdb;
    exec("INSERT INTO participants (name, email, password_hash) VALUES ('Elodie', 'Élodie@Example.com', 'h')");
    // The column's own uniqueness would let this pass, since É and é are different to it; the
    // refusal has to come from a comparison of the lower-cased addresses.
    EXPECT_FALSE(storage::insert_participant("Twee", "élodie@example.com", "h2"));
    const auto id = storage::insert_participant("Jan", "jan@example.com", "h3");
    ASSERT_TRUE(id);
    EXPECT_EQ(storage::get_participant_by_id(*id)->approved, 0);
    EXPECT_FALSE(storage::insert_participant("Jan", "JAN@example.com", "h4"));
    // Elodie and the first Jan: the two refused inserts left no row.
    EXPECT_EQ(kp::testing::sql_int("SELECT COUNT(*) FROM participants"), 2);
}

TEST(Participants, InsertThatLosesARaceToAnotherWriterIsARefusalNotAFailure) {
    kp::testing::TempDb tdb;
    // Another program stores the same address between the check and the insert.
    exec("CREATE TRIGGER other_writer BEFORE INSERT ON participants WHEN NEW.name = 'Later' BEGIN "
         "INSERT INTO participants (name, email, password_hash) VALUES ('Eerder', NEW.email, 'x'); END");
    // The address is still free when it is checked. The trigger then stores it as part of the
    // insert itself, so the insert of Later breaks the uniqueness of the column, and that error
    // has to come back as an empty result instead of an exception. The row of Eerder does not set
    // off the trigger again, because its name differs.
    EXPECT_FALSE(storage::insert_participant("Later", "race@example.com", "h"));
}

TEST(Participants, ANewPasswordEndsTheParticipantsSessionsOnly) {
    kp::testing::TempDb tdb;
    exec("INSERT INTO participants (name, email, password_hash) VALUES ('Anna', 'anna@example.com', 'oud')");
    storage::set_password_hash(1, "nieuw");
    storage::set_password_hash(1, "nieuwer");
    EXPECT_EQ(storage::get_participant_by_id(1)->password_hash, "nieuwer");
    // Each new password raises the participant's number by one, so two make 2. Participant 2 has
    // no row and reads as 0, and the admin's number does not move along.
    EXPECT_EQ(storage::get_session_gens(1).participant, 2);
    EXPECT_EQ(storage::get_session_gens(2).participant, 0);
    EXPECT_EQ(storage::get_session_gens(1).admin, 0);
}

TEST(Participants, ByIdReadsTheWholeRow) {
    kp::testing::TempDb tdb;
    exec("INSERT INTO participants (name, email, password_hash, approved, unlocked, paid) "
         "VALUES ('Bram', 'bram@example.com', '$argon2id$x', 1, 0, 1)");
    const auto p = storage::get_participant_by_id(1);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->id, 1);
    EXPECT_EQ(p->name, "Bram");
    EXPECT_EQ(p->email, "bram@example.com");
    EXPECT_EQ(p->password_hash, "$argon2id$x");
    EXPECT_EQ(p->approved, 1);
    EXPECT_EQ(p->unlocked, 0);
    EXPECT_EQ(p->paid, 1);
    // The time is filled in by the database at the moment of the insert, so only the length of its
    // form, 19 characters, can be fixed here.
    EXPECT_EQ(p->created_at.size(), std::string("2026-06-11 18:00:00").size()) << p->created_at;
    EXPECT_FALSE(storage::get_participant_by_id(2));
}

TEST(Predictions, MatchPredsAreGroupedPerParticipantAndNullGoalsAreAbsent) {
    kp::testing::TempDb tdb;
    exec("INSERT INTO match_preds (participant_id, grp, match_idx, home_goals, away_goals) VALUES "
         "(1, 'A', 0, 2, 1), (1, 'A', 3, NULL, 0), (1, 'C', 5, NULL, NULL), (2, 'B', 1, 0, 0)");
    // A row with NULL goals still has its entry; only the goal itself is absent. Match 3 of group
    // A thus keeps its 0 for the away side, and match 5 of group C is an entry with neither goal.
    const ScoresByGroup expected{
        {"A", {{0, Score{2, 1}}, {3, Score{std::nullopt, 0}}}},
        {"C", {{5, Score{}}}},
    };
    EXPECT_EQ(storage::get_match_preds(1), expected);
    EXPECT_TRUE(storage::get_match_preds(3).empty());
}

TEST(Predictions, KoPredsKeepEmptyWinnersThatTheWinnerMapOmits) {
    kp::testing::TempDb tdb;
    exec("INSERT INTO ko_preds (participant_id, match_id, home_goals, away_goals, penalty_winner, winner) VALUES "
         "(1, 73, 1, 1, 'Mexico', 'Mexico'), (1, 74, 2, 0, '', ''), (1, 75, NULL, NULL, NULL, NULL), "
         "(2, 76, 3, 0, NULL, 'Brazilie')");
    // NULL text reads as empty, so the row of match 75 equals a default record. Matches 74 and 75
    // remain in this map but drop out of the winner map, which leaves only 73.
    const KoMap expected{
        {73, KoRecord{1, 1, "Mexico", "Mexico"}},
        {74, KoRecord{2, 0, "", ""}},
        {75, KoRecord{}},
    };
    EXPECT_EQ(storage::get_ko_preds(1), expected);
    EXPECT_EQ(storage::ko_preds_winners(1), (WinnerMap{{73, "Mexico"}}));
}

TEST(Results, ReadersCoverAllRowsAndOnlyNonEmptyWinners) {
    kp::testing::TempDb tdb;
    exec("INSERT INTO match_results (grp, match_idx, home_goals, away_goals) VALUES ('A', 0, 1, 0), ('L', 5, NULL, 2)");
    exec("INSERT INTO ko_results (match_id, home_goals, away_goals, penalty_winner, winner) VALUES "
         "(73, 0, 0, 'Zweden', 'Zweden'), (74, NULL, NULL, NULL, ''), (75, 1, 2, NULL, NULL)");
    EXPECT_EQ(storage::get_match_results(),
              (ScoresByGroup{{"A", {{0, Score{1, 0}}}}, {"L", {{5, Score{std::nullopt, 2}}}}}));
    // The winner is read as stored and not worked out from the score: match 75 ended 1-2 but has
    // no winner in its row, so it has none here and is left out of the winner map.
    EXPECT_EQ(storage::get_ko_results(), (KoMap{{73, KoRecord{0, 0, "Zweden", "Zweden"}},
                                                {74, KoRecord{}},
                                                {75, KoRecord{1, 2, "", ""}}}));
    EXPECT_EQ(storage::ko_results_winners(), (WinnerMap{{73, "Zweden"}}));
}

// Stores a result and ranks the groups again in one transaction, on the same connection, so that
// the ranking sees the uncommitted result and no other connection sees one without the other. If
// either step throws, the transaction is destroyed without a commit and both are undone.
void store_result_and_rerank(const std::string& sql) {
    auto db = storage::get_db();
    SQLite::Transaction tx(sqlite(db));
    sqlite(db).exec(sql);
    storage::rerank_group_results(db);
    tx.commit();
}

TEST(GroupRankings, FirstResultOfGroupAGivesOnlyAProvisionalRankingOfA) {
    kp::testing::TempDb tdb;
    EXPECT_TRUE(storage::get_group_results().empty());

    store_result_and_rerank("INSERT INTO match_results (grp, match_idx, home_goals, away_goals) VALUES ('A', 0, 2, 0)");

    const auto results = storage::get_group_results();
    ASSERT_EQ(results.size(), 1u);
    ASSERT_TRUE(results.count("A"));
    const Ranking& a = results.at("A");
    ASSERT_EQ(a.size(), 4u);
    EXPECT_EQ(a[0], tournament::GROUP_MATCHES.at("A")[0].home);
    // After a 2-0 the home side stands at +2 and the away side at -2, with the two teams that have
    // not played at 0 in between, so the loser is last and not merely second.
    EXPECT_EQ(a[3], tournament::GROUP_MATCHES.at("A")[0].away);
    // The order of the middle two is left open; sorting both lists checks only that the ranking
    // holds the four teams of the group, each once.
    std::vector<std::string> sorted(a), teams(tournament::GROUPS.at("A").begin(), tournament::GROUPS.at("A").end());
    std::sort(sorted.begin(), sorted.end());
    std::sort(teams.begin(), teams.end());
    EXPECT_EQ(sorted, teams);
}

TEST(GroupRankings, RerankKeepsTheRankingOfAGroupWithoutScores) {
    kp::testing::TempDb tdb;
    // A restored pool: a ranking of A without any score of A, and a stale ranking of B.
    kp::testing::set_ranking_result("A", {"a1", "a2", "a3", "a4"});
    // B does get a score below, so its made-up ranking has to be replaced, while that of A,
    // without any score to rank by, must survive.
    kp::testing::set_ranking_result("B", {"stale", "stale", "stale", "stale"});
    store_result_and_rerank("INSERT INTO match_results (grp, match_idx, home_goals, away_goals) VALUES ('B', 1, 1, 1)");

    const auto results = storage::get_group_results();
    EXPECT_EQ(results.at("A"), (Ranking{"a1", "a2", "a3", "a4"}));
    EXPECT_EQ(results.at("B"), tournament::calc_standings("B", {{1, Score{1, 1}}}));
}

TEST(GroupRankings, RerankOfPredsTouchesOnlyThatParticipant) {
    kp::testing::TempDb tdb;
    exec("INSERT INTO match_preds (participant_id, grp, match_idx, home_goals, away_goals) VALUES "
         "(1, 'A', 0, 0, 3), (1, 'D', 2, 1, 0), (2, 'B', 0, 1, 0)");
    // Participant 2 has a score in B, so a rerank that reached beyond participant 1 would replace
    // these made-up names.
    kp::testing::set_ranking_pred(2, "B", {"w", "x", "y", "z"});
    kp::testing::set_ranking_pred(1, "K", {"stale", "stale", "stale", "stale"});
    {
        auto db = storage::get_db();
        SQLite::Transaction tx(sqlite(db));
        storage::rerank_group_preds(db, 1);
        tx.commit();
    }
    const auto mine = storage::get_group_preds(1);
    // A and D, ranked from their scores, and K, which was already there.
    EXPECT_EQ(mine.size(), 3u);
    ASSERT_TRUE(mine.count("A"));
    EXPECT_EQ(mine.at("A")[0], tournament::GROUP_MATCHES.at("A")[0].away);
    EXPECT_TRUE(mine.count("D"));
    EXPECT_EQ(mine.at("K"), (Ranking{"stale", "stale", "stale", "stale"})) << "a group without scores keeps its ranking";
    EXPECT_EQ(storage::get_group_preds(2), (RankingMap{{"B", {"w", "x", "y", "z"}}}));
}

TEST(GroupRankings, ARerankReplacesTheRowAndStampsLocalTime) {
    kp::testing::TempDb tdb;
    const auto saved = clock::now();
    // Fixes the time for the stamp checked below. The clock is shared by the whole program, hence
    // the saved value that is put back at the end.
    clock::set_now(clock::make(2026, 6, 12, 10, 0, 0));
    const auto& c0 = tournament::GROUP_MATCHES.at("C")[0];
    store_result_and_rerank("INSERT INTO match_results (grp, match_idx, home_goals, away_goals) VALUES ('C', 0, 2, 0)");
    EXPECT_EQ(storage::get_group_results().at("C")[0], c0.home);
    store_result_and_rerank("UPDATE match_results SET home_goals = 0, away_goals = 2 WHERE grp = 'C'");

    EXPECT_EQ(storage::get_group_results().at("C")[0], c0.away);
    // The first 18 characters leave out the last digit of the seconds, so a stamp up to nine
    // seconds after 10:00:00 still passes.
    EXPECT_EQ(kp::testing::sql_text("SELECT updated_at FROM group_results WHERE grp = 'C'").substr(0, 18), "2026-06-12T10:00:0");
    EXPECT_EQ(kp::testing::sql_int("SELECT COUNT(*) FROM group_results"), 1);
    clock::set_now(saved);
}

}  // namespace
