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

std::set<std::string> column_names(Db& db, const std::string& table) {
    // PRAGMA arguments cannot be bound; the table name always comes from this file.
    SQLite::Statement q(sqlite(db), "PRAGMA table_info(" + table + ")");
    std::set<std::string> names;
    while (q.executeStep()) names.insert(q.getColumn("name").getString());
    return names;
}

// The version of the tables the pool's computed state reads: raised by triggers in the same
// transaction as every change of their rows, from any connection or process (the sqlite3 shell
// too). PRAGMA data_version would also count the presence writes of every open page's poll and
// so change several times a second; these tables change when someone saves. It starts at a
// random number and the file has a random origin, so that another file put in place never
// continues the same count. Beside the count, each table's column holds the count at that
// table's last change.
const char* const CREATE_POOL_VERSION = R"(CREATE TABLE IF NOT EXISTS pool_version (
        id INTEGER PRIMARY KEY CHECK (id = 1),
        n INTEGER NOT NULL))";
const char* const SEED_POOL_VERSION =
    "INSERT OR IGNORE INTO pool_version (id, n, origin) VALUES (1, random() & 281474976710655, random())";
// Files from before the origin got a column of zeros.
const char* const SEED_ORIGIN = "UPDATE pool_version SET origin = random() WHERE origin = 0";

// The participants whose row or predictions changed, each with the count of their last change:
// what a kept state must read again. One row per participant id ever written, so it stays as
// small as the participants table. No index on the count: keeping one made every written
// prediction row cost three times as much, and a scan of the table is a fraction of a millisecond.
const char* const CREATE_POOL_CHANGED = R"(CREATE TABLE IF NOT EXISTS pool_changed (
        pid INTEGER PRIMARY KEY,
        n INTEGER NOT NULL))";

// Named apart from the triggers of older versions (pool_version_*, which raised the count only),
// so that a trigger of an older copy of the program is never taken for one of these.
constexpr const char* TRIGGER_PREFIX = "pool_change_";

// The snapshot of the standings is written by the home page right after the scores change and is
// no input of the pool's state: counting it would throw away the state just computed.
std::string trigger_condition(const std::string& table, const std::string& op) {
    if (table != "settings") return "";
    if (op == "INSERT") return "WHEN NEW.key <> 'prev_scores' ";
    if (op == "DELETE") return "WHEN OLD.key <> 'prev_scores' ";
    return "WHEN NEW.key <> 'prev_scores' OR OLD.key <> 'prev_scores' ";
}

// The column that names the participant a row of the table belongs to; null for the shared tables.
const char* participant_column(const std::string& table) {
    if (table == "participants") return "id";
    if (table == "match_preds" || table == "group_preds" || table == "ko_preds") return "participant_id";
    return nullptr;
}

// Records the participant of the row, when the row names one by a whole number (a row with any
// other key belongs to nobody).
std::string record_participant(const std::string& row, const char* column, const std::string& unless = "") {
    const std::string key = row + "." + column;
    return "INSERT INTO pool_changed (pid, n) SELECT " + key + ", n FROM pool_version WHERE typeof(" + key +
           ") = 'integer'" + unless + " ON CONFLICT (pid) DO UPDATE SET n = excluded.n; ";
}

std::string trigger_body(const std::string& table, const std::string& op) {
    // Both columns are set from the count before the statement.
    std::string body = "UPDATE pool_version SET n = n + 1, " + table + " = n + 1; ";
    if (const char* column = participant_column(table)) {
        if (op != "DELETE") body += record_participant("NEW", column);
        if (op == "DELETE") body += record_participant("OLD", column);
        if (op == "UPDATE") body += record_participant("OLD", column, std::string(" AND OLD.") + column + " IS NOT NEW." + column);
    }
    return body;
}

void create_version_triggers(Db& db) {
    sqlite(db).exec(CREATE_POOL_VERSION);
    const auto columns = column_names(db, "pool_version");
    std::vector<std::string> added{"origin"};
    for (const char* table : VERSIONED_TABLES) added.emplace_back(table);
    for (const auto& column : added)
        if (!columns.count(column))
            sqlite(db).exec("ALTER TABLE pool_version ADD COLUMN " + column + " INTEGER NOT NULL DEFAULT 0");
    sqlite(db).exec(SEED_POOL_VERSION);
    sqlite(db).exec(SEED_ORIGIN);
    sqlite(db).exec(CREATE_POOL_CHANGED);
    // The triggers of older versions raised the count alone; these take their place.
    std::vector<std::string> older;
    {
        SQLite::Statement q(sqlite(db), "SELECT name FROM sqlite_master WHERE type = 'trigger' AND name GLOB 'pool_version_*'");
        while (q.executeStep()) older.push_back(q.getColumn(0).getString());
    }
    for (auto name : older) {
        for (size_t at = name.find('"'); at != std::string::npos; at = name.find('"', at + 2)) name.insert(at, 1, '"');
        sqlite(db).exec("DROP TRIGGER \"" + name + "\"");
    }
    for (const char* table : VERSIONED_TABLES)
        for (const std::string op : {"INSERT", "UPDATE", "DELETE"}) {
            std::string name = TRIGGER_PREFIX + std::string(table) + "_" + op;
            for (auto& c : name) c = char(std::tolower(static_cast<unsigned char>(c)));
            // Table names come from the fixed list above.
            sqlite(db).exec("CREATE TRIGGER IF NOT EXISTS " + name + " AFTER " + op + " ON " + table + " " +
                            trigger_condition(table, op) + "BEGIN " + trigger_body(table, op) + "END");
        }
}

}  // namespace

const std::vector<const char*>& versioned_tables() {
    static const std::vector<const char*> tables(std::begin(VERSIONED_TABLES), std::end(VERSIONED_TABLES));
    return tables;
}

std::optional<PoolVersion> read_pool_version(Db& db) {
    // A versioned table dropped and made anew (by hand, or a restore that recreates tables) loses
    // its triggers; the version then no longer tells every change, and nothing may be kept.
    static const std::string sql = [] {
        std::string columns;
        for (const char* table : VERSIONED_TABLES) columns += std::string(", ") + table;
        return "SELECT n, origin" + columns +
               ", (SELECT count(*) FROM sqlite_master WHERE type = 'trigger' AND name GLOB 'pool_change_*'), "
               "(SELECT schema_version FROM pragma_schema_version) FROM pool_version WHERE id = 1";
    }();
    Query q(db, sql.c_str());
    if (!q->executeStep()) return std::nullopt;
    constexpr int TRIGGERS = 2 + int(NUM_VERSIONED_TABLES);
    if (q->getColumn(TRIGGERS).getInt64() != 3 * static_cast<long long>(NUM_VERSIONED_TABLES)) return std::nullopt;
    PoolVersion v{q->getColumn(0).getInt64(), q->getColumn(TRIGGERS + 1).getInt64(), q->getColumn(1).getInt64(), {}};
    for (size_t t = 0; t < NUM_VERSIONED_TABLES; ++t) v.tables[t] = q->getColumn(2 + int(t)).getInt64();
    return v;
}

std::optional<std::vector<long long>> participants_changed_since(Db& db, long long since, size_t limit) {
    Query q(db, "SELECT pid FROM pool_changed WHERE n > ? LIMIT ?");
    q->bind(1, static_cast<int64_t>(since));
    q->bind(2, static_cast<int64_t>(limit + 1));
    std::vector<long long> out;
    while (q->executeStep()) out.push_back(q->getColumn(0).getInt64());
    if (out.size() > limit) return std::nullopt;
    return out;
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
