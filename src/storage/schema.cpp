#include "storage/schema.hpp"

#include <set>
#include <stdexcept>

#include "storage/db.hpp"
#include "storage/settings.hpp"
#include "util/paths.hpp"

namespace kp::storage {
namespace {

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

std::set<std::string> column_names(SQLite::Database& db, const std::string& table) {
    // PRAGMA arguments cannot be bound; the table name always comes from this file.
    SQLite::Statement q(db, "PRAGMA table_info(" + table + ")");
    std::set<std::string> names;
    while (q.executeStep()) names.insert(q.getColumn("name").getString());
    return names;
}

}  // namespace

void init_db() {
    create_private_file(paths().db_path);
    {
        auto db = get_db();
        SQLite::Transaction tx(db);
        for (const char* sql : CREATE_TABLES) db.exec(sql);
        db.exec(CREATE_MATCH_REACTIONS);
        db.exec(CREATE_MATCH_EMOJI);
        tx.commit();
    }
    {
        auto db = get_db();
        SQLite::Transaction tx(db);
        for (const auto& [column, sql] : ADD_PARTICIPANT_COLUMNS) {
            try {
                db.exec(sql);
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
        db.exec(CREATE_MATCH_REACTIONS);
        db.exec(CREATE_MATCH_EMOJI);
        tx.commit();
    }
    {
        auto db = get_db();
        SQLite::Transaction tx(db);
        SQLite::Statement q(db, "INSERT OR IGNORE INTO settings (key, value) VALUES (?, ?)");
        for (const auto& [key, value] : seeded_settings()) {
            q.reset();
            q.bind(1, key);
            q.bind(2, value);
            q.exec();
        }
        tx.commit();
    }
}

}  // namespace kp::storage
