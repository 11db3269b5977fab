#include "storage/schema.hpp"

#include <cctype>
#include <iterator>
#include <set>
#include <stdexcept>

#include "storage/admin_log.hpp"
#include "storage/community_store.hpp"
#include "storage/corrections.hpp"
#include "storage/settings.hpp"
#include "storage/sqlite.hpp"
#include "storage/transaction.hpp"
#include "util/paths.hpp"

namespace kp::storage {
namespace {

// The tables whose rows scoring's pool state is computed from (see pool_version below).
const char* const VERSIONED_TABLES[] = {"participants", "match_preds",   "group_preds", "ko_preds",
                                        "match_results", "group_results", "ko_results",  "settings"};
static_assert(std::size(VERSIONED_TABLES) == NUM_VERSIONED_TABLES);

// Created in this order; participants gets `paid` only through the migration, so that the
// column order is the same on new and on upgraded databases.
const char* const CREATE_TABLES[] = {
    R"(CREATE TABLE IF NOT EXISTS participants (
        id INTEGER PRIMARY KEY AUTOINCREMENT,
        name TEXT NOT NULL,
        email TEXT UNIQUE NOT NULL COLLATE NOCASE,
        password_hash TEXT NOT NULL,
        approved INTEGER DEFAULT 0,
        unlocked INTEGER DEFAULT 0,
        created_at TEXT DEFAULT CURRENT_TIMESTAMP))",
    R"(CREATE TABLE IF NOT EXISTS match_preds (
        participant_id INTEGER,
        grp TEXT,
        match_idx INTEGER,
        home_goals INTEGER,
        away_goals INTEGER,
        updated_at TEXT DEFAULT CURRENT_TIMESTAMP,
        PRIMARY KEY (participant_id, grp, match_idx)))",
    R"(CREATE TABLE IF NOT EXISTS group_preds (
        participant_id INTEGER,
        grp TEXT,
        pos1 TEXT DEFAULT '',
        pos2 TEXT DEFAULT '',
        pos3 TEXT DEFAULT '',
        pos4 TEXT DEFAULT '',
        updated_at TEXT DEFAULT CURRENT_TIMESTAMP,
        PRIMARY KEY (participant_id, grp)))",
    R"(CREATE TABLE IF NOT EXISTS ko_preds (
        participant_id INTEGER,
        match_id INTEGER,
        home_goals INTEGER,
        away_goals INTEGER,
        penalty_winner TEXT,
        winner TEXT,
        updated_at TEXT DEFAULT CURRENT_TIMESTAMP,
        PRIMARY KEY (participant_id, match_id)))",
    R"(CREATE TABLE IF NOT EXISTS match_results (
        grp TEXT,
        match_idx INTEGER,
        home_goals INTEGER,
        away_goals INTEGER,
        updated_at TEXT DEFAULT CURRENT_TIMESTAMP,
        PRIMARY KEY (grp, match_idx)))",
    R"(CREATE TABLE IF NOT EXISTS group_results (
        grp TEXT PRIMARY KEY,
        pos1 TEXT DEFAULT '',
        pos2 TEXT DEFAULT '',
        pos3 TEXT DEFAULT '',
        pos4 TEXT DEFAULT '',
        updated_at TEXT DEFAULT CURRENT_TIMESTAMP))",
    R"(CREATE TABLE IF NOT EXISTS ko_results (
        match_id INTEGER PRIMARY KEY,
        home_goals INTEGER,
        away_goals INTEGER,
        penalty_winner TEXT,
        winner TEXT,
        updated_at TEXT DEFAULT CURRENT_TIMESTAMP))",
    R"(CREATE TABLE IF NOT EXISTS settings (
        key TEXT PRIMARY KEY,
        value TEXT NOT NULL))",
    R"(CREATE TABLE IF NOT EXISTS chat_messages (
        id INTEGER PRIMARY KEY AUTOINCREMENT,
        pid INTEGER NOT NULL,
        name TEXT NOT NULL,
        message TEXT NOT NULL,
        created_at TEXT NOT NULL))",
    R"(CREATE TABLE IF NOT EXISTS online_status (
        pid INTEGER PRIMARY KEY,
        name TEXT NOT NULL,
        last_seen TEXT NOT NULL))",
};

const char* const CREATE_MATCH_REACTIONS = R"(CREATE TABLE IF NOT EXISTS match_reactions (
        id INTEGER PRIMARY KEY AUTOINCREMENT,
        pid INTEGER NOT NULL,
        name TEXT NOT NULL,
        grp TEXT NOT NULL,
        match_idx INTEGER NOT NULL,
        message TEXT NOT NULL,
        created_at TEXT NOT NULL))";

const char* const CREATE_MATCH_EMOJI = R"(CREATE TABLE IF NOT EXISTS match_emoji (
        pid INTEGER NOT NULL,
        grp TEXT NOT NULL,
        match_idx INTEGER NOT NULL,
        emoji TEXT NOT NULL,
        PRIMARY KEY (pid, grp, match_idx, emoji)))";

const char* const ADD_PARTICIPANT_COLUMNS[][2] = {
    {"approved", "ALTER TABLE participants ADD COLUMN approved INTEGER DEFAULT 0"},
    {"unlocked", "ALTER TABLE participants ADD COLUMN unlocked INTEGER DEFAULT 0"},
    {"paid", "ALTER TABLE participants ADD COLUMN paid INTEGER DEFAULT 0"},
};

// The version of the tables the pool's computed state reads: raised by triggers in the same
// transaction as every change of their rows, from any connection or process (the sqlite3 shell
// too). PRAGMA data_version would also count the presence writes of every open page's poll and
// so change several times a second; these tables change when someone saves. It starts at a
// random number, so that another file put in place never continues the same count.
const char* const CREATE_POOL_VERSION = R"(CREATE TABLE IF NOT EXISTS pool_version (
        id INTEGER PRIMARY KEY CHECK (id = 1),
        n INTEGER NOT NULL))";
const char* const SEED_POOL_VERSION = "INSERT OR IGNORE INTO pool_version (id, n) VALUES (1, random() & 281474976710655)";

// The snapshot of the standings is written by the home page right after the scores change and is
// no input of the pool's state: counting it would throw away the state just computed.
std::string trigger_condition(const std::string& table, const char* op) {
    if (table != "settings") return "";
    if (std::string(op) == "INSERT") return "WHEN NEW.key <> 'prev_scores' ";
    if (std::string(op) == "DELETE") return "WHEN OLD.key <> 'prev_scores' ";
    return "WHEN NEW.key <> 'prev_scores' OR OLD.key <> 'prev_scores' ";
}

void create_version_triggers(Db& db) {
    sqlite(db).exec(CREATE_POOL_VERSION);
    sqlite(db).exec(SEED_POOL_VERSION);
    for (const char* table : VERSIONED_TABLES)
        for (const char* op : {"INSERT", "UPDATE", "DELETE"}) {
            std::string name = std::string("pool_version_") + table + "_" + op;
            for (auto& c : name) c = char(std::tolower(static_cast<unsigned char>(c)));
            // Table names come from the fixed list above.
            sqlite(db).exec("CREATE TRIGGER IF NOT EXISTS " + name + " AFTER " + op + " ON " + table + " " +
                    trigger_condition(table, op) + "BEGIN UPDATE pool_version SET n = n + 1; END");
        }
}

std::set<std::string> column_names(Db& db, const std::string& table) {
    // PRAGMA arguments cannot be bound; the table name always comes from this file.
    SQLite::Statement q(sqlite(db), "PRAGMA table_info(" + table + ")");
    std::set<std::string> names;
    while (q.executeStep()) names.insert(q.getColumn("name").getString());
    return names;
}

}  // namespace

const std::vector<const char*>& versioned_tables() {
    static const std::vector<const char*> tables(std::begin(VERSIONED_TABLES), std::end(VERSIONED_TABLES));
    return tables;
}

std::optional<PoolVersion> read_pool_version(Db& db) {
    // A versioned table dropped and made anew (by hand, or a restore that recreates tables) loses
    // its triggers; the version then no longer tells every change, and nothing may be kept.
    Query q(db,
              "SELECT n, (SELECT count(*) FROM sqlite_master WHERE type = 'trigger' AND name GLOB 'pool_version_*'), "
              "(SELECT schema_version FROM pragma_schema_version) FROM pool_version WHERE id = 1");
    if (!q->executeStep()) return std::nullopt;
    if (q->getColumn(1).getInt64() != 3 * static_cast<long long>(std::size(VERSIONED_TABLES))) return std::nullopt;
    return PoolVersion{q->getColumn(0).getInt64(), q->getColumn(2).getInt64()};
}

void init_db() {
    create_private_file(paths().db_path);
    {
        // Readers never block a save and a save never waits for readers; with the rollback
        // journal every save waited until no page was reading the pool. The mode is kept in the
        // file, so every later connection (the sqlite3 shell too) uses it. -wal and -shm get the
        // database file's mode. A file system without shared memory keeps the old mode.
        auto db = get_db();
        sqlite(db).execAndGet("PRAGMA journal_mode = WAL");
        set_synchronous(sqlite(db));
    }
    write_transaction([](Db& db) {
        for (const char* sql : CREATE_TABLES) sqlite(db).exec(sql);
        sqlite(db).exec(CREATE_MATCH_REACTIONS);
        sqlite(db).exec(CREATE_MATCH_EMOJI);
        create_version_triggers(db);
        // The record of the administrator's changes and of corrected results; no backup holds them.
        create_admin_log(db);
        create_result_corrections(db);
        create_community_indexes(db);
    });
    write_transaction([](Db& db) {
        for (const auto& [column, sql] : ADD_PARTICIPANT_COLUMNS) {
            try {
                sqlite(db).exec(sql);
            } catch (const SQLite::Exception&) {
                // Fails whenever the column is already there, which is the normal case.
            }
        }
        // An addition that failed for another reason must not let the server start on a schema
        // that every participant query would trip over.
        const auto columns = column_names(db, "participants");
        for (const auto& [column, sql] : ADD_PARTICIPANT_COLUMNS)
            if (!columns.count(column))
                throw std::runtime_error(std::string("participants lacks the column ") + column);
        sqlite(db).exec(CREATE_MATCH_REACTIONS);
        sqlite(db).exec(CREATE_MATCH_EMOJI);
    });
    write_transaction([](Db& db) {
        SQLite::Statement q(sqlite(db), "INSERT OR IGNORE INTO settings (key, value) VALUES (?, ?)");
        for (const auto& [key, value] : seeded_settings()) {
            q.reset();
            q.bind(1, key);
            q.bind(2, value);
            q.exec();
        }
    });
}

}  // namespace kp::storage
