#include "storage/db.hpp"

#include <sqlite3.h>

#include <cstdint>
#include <set>
#include <stdexcept>

#include "storage/settings.hpp"
#include "tournament/standings.hpp"
#include "util/clock.hpp"
#include "util/paths.hpp"
#include "util/text.hpp"
#include "util/timefmt.hpp"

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

std::optional<int> optional_int(const SQLite::Column& c) {
    if (c.isNull()) return std::nullopt;
    return c.getInt();
}

std::set<std::string> column_names(SQLite::Database& db, const std::string& table) {
    // PRAGMA arguments cannot be bound; the table name always comes from this file.
    SQLite::Statement q(db, "PRAGMA table_info(" + table + ")");
    std::set<std::string> names;
    while (q.executeStep()) names.insert(q.getColumn("name").getString());
    return names;
}

// Every participant read: the row and its session generation (the key of participant_session_gen_key).
constexpr const char* SELECT_PARTICIPANT =
    "SELECT *, (SELECT value FROM settings WHERE key = 'session_gen_pid_' || participants.id) AS session_gen "
    "FROM participants ";

Participant read_participant(const SQLite::Statement& q) {
    Participant p;
    p.id = q.getColumn("id").getInt64();
    p.name = q.getColumn("name").getString();
    p.email = q.getColumn("email").getString();
    p.password_hash = q.getColumn("password_hash").getString();
    p.approved = q.getColumn("approved").getInt();
    p.unlocked = q.getColumn("unlocked").getInt();
    p.created_at = q.getColumn("created_at").getString();
    p.paid = q.getColumn("paid").getInt();
    p.session_gen = text::parse_int(q.getColumn("session_gen").getString()).value_or(0);
    return p;
}

std::optional<Participant> first_participant(SQLite::Statement& q) {
    if (!q.executeStep()) return std::nullopt;
    return read_participant(q);
}

// kp_lower(text): text::lower inside SQL, for comparing addresses as Unicode text.
void sql_lower(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return sqlite3_result_null(ctx);
    const auto* chars = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
    const std::string out = text::lower(std::string_view(chars, size_t(sqlite3_value_bytes(argv[0]))));
    sqlite3_result_text(ctx, out.data(), int(out.size()), SQLITE_TRANSIENT);
}

// A scan of the table, since no index can hold kp_lower (any other tool that writes the table would
// then fail on it); a thousand rows take a fraction of a millisecond, and every lookup costs the same.
std::optional<Participant> participant_by_email(SQLite::Database& db, const std::string& email) {
    db.createFunction("kp_lower", 1, true, nullptr, sql_lower);
    SQLite::Statement q(db, std::string(SELECT_PARTICIPANT) + "WHERE kp_lower(email) = ?1 ORDER BY email = ?2 DESC, id LIMIT 1");
    q.bind(1, text::lower(email));
    q.bind(2, email);
    return first_participant(q);
}

ScoresByGroup read_scores(SQLite::Statement& q) {
    ScoresByGroup out;
    while (q.executeStep()) {
        Score s{optional_int(q.getColumn("home_goals")), optional_int(q.getColumn("away_goals"))};
        out[q.getColumn("grp").getString()][q.getColumn("match_idx").getInt()] = s;
    }
    return out;
}

RankingMap read_rankings(SQLite::Statement& q) {
    RankingMap out;
    while (q.executeStep()) {
        out[q.getColumn("grp").getString()] = {
            q.getColumn("pos1").getString(), q.getColumn("pos2").getString(),
            q.getColumn("pos3").getString(), q.getColumn("pos4").getString()};
    }
    return out;
}

KoMap read_ko(SQLite::Statement& q) {
    KoMap out;
    while (q.executeStep()) {
        out[q.getColumn("match_id").getInt()] = {
            optional_int(q.getColumn("home_goals")), optional_int(q.getColumn("away_goals")),
            q.getColumn("penalty_winner").getString(), q.getColumn("winner").getString()};
    }
    return out;
}

WinnerMap read_winners(SQLite::Statement& q) {
    WinnerMap out;
    while (q.executeStep()) out[q.getColumn("match_id").getInt()] = q.getColumn("winner").getString();
    return out;
}

// Binds pos1..pos4 from `first` on; a shorter ranking leaves the rest empty.
void bind_positions(SQLite::Statement& q, int first, const Ranking& ranking) {
    if (ranking.size() > 4) throw std::invalid_argument("a group ranking has at most 4 teams");
    for (size_t i = 0; i < 4; ++i)
        q.bind(first + static_cast<int>(i), i < ranking.size() ? ranking[i] : std::string());
}

// Stores the ranking of every group in `scores` and drops rankings of groups left without any
// score, so the table always follows from the scores it was computed from.
template <typename Upsert, typename Remove>
void store_rankings(const ScoresByGroup& scores, const RankingMap& stored, Upsert upsert, Remove remove) {
    for (const auto& [grp, group_scores] : scores) upsert(grp, tournament::calc_standings(grp, group_scores));
    for (const auto& entry : stored)
        if (!scores.count(entry.first)) remove(entry.first);
}

}  // namespace

SQLite::Database get_db() {
    // A connection never leaves the thread that opened it, so SQLite's own per-call locking of
    // the connection is pure cost (about a tenth of reading the whole pool).
    return SQLite::Database(paths().db_path, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE | SQLite::OPEN_NOMUTEX, 5000);
}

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

std::optional<Participant> get_participant_by_email(const std::string& email) {
    auto db = get_db();
    return participant_by_email(db, email);
}

std::optional<long long> insert_participant(const std::string& name, const std::string& email,
                                            const std::string& password_hash) {
    auto db = get_db();
    // Check and insert under one write lock: concurrent registrations of one address queue here.
    SQLite::Transaction tx(db, SQLite::TransactionBehavior::IMMEDIATE);
    if (participant_by_email(db, email)) return std::nullopt;
    SQLite::Statement ins(db, "INSERT INTO participants (name, email, password_hash, approved) VALUES (?, ?, ?, 0)");
    ins.bind(1, name);
    ins.bind(2, email);
    ins.bind(3, password_hash);
    try {
        ins.exec();
    } catch (const SQLite::Exception& e) {
        // A writer outside this function (an older copy of the program) may still win the race.
        if (e.getExtendedErrorCode() == SQLITE_CONSTRAINT_UNIQUE) return std::nullopt;
        throw;
    }
    const long long id = db.getLastInsertRowid();
    tx.commit();
    return id;
}

void set_password_hash(long long pid, const std::string& password_hash) {
    auto db = get_db();
    SQLite::Transaction tx(db);
    SQLite::Statement q(db, "UPDATE participants SET password_hash = ? WHERE id = ?");
    q.bind(1, password_hash);
    q.bind(2, static_cast<int64_t>(pid));
    q.exec();
    raise_session_gen(db, participant_session_gen_key(pid));
    tx.commit();
}

std::optional<Participant> get_participant_by_id(long long pid) {
    auto db = get_db();
    SQLite::Statement q(db, std::string(SELECT_PARTICIPANT) + "WHERE id = ?");
    q.bind(1, static_cast<int64_t>(pid));
    return first_participant(q);
}

ScoresByGroup get_match_preds(SQLite::Database& db, long long pid) {
    SQLite::Statement q(db, "SELECT grp, match_idx, home_goals, away_goals FROM match_preds WHERE participant_id = ?");
    q.bind(1, static_cast<int64_t>(pid));
    return read_scores(q);
}

RankingMap get_group_preds(SQLite::Database& db, long long pid) {
    SQLite::Statement q(db, "SELECT grp, pos1, pos2, pos3, pos4 FROM group_preds WHERE participant_id = ?");
    q.bind(1, static_cast<int64_t>(pid));
    return read_rankings(q);
}

KoMap get_ko_preds(SQLite::Database& db, long long pid) {
    SQLite::Statement q(db,
                        "SELECT match_id, home_goals, away_goals, penalty_winner, winner FROM ko_preds "
                        "WHERE participant_id = ?");
    q.bind(1, static_cast<int64_t>(pid));
    return read_ko(q);
}

WinnerMap ko_preds_winners(SQLite::Database& db, long long pid) {
    SQLite::Statement q(db,
                        "SELECT match_id, winner FROM ko_preds "
                        "WHERE participant_id = ? AND winner IS NOT NULL AND winner <> ''");
    q.bind(1, static_cast<int64_t>(pid));
    return read_winners(q);
}

ScoresByGroup get_match_results(SQLite::Database& db) {
    SQLite::Statement q(db, "SELECT grp, match_idx, home_goals, away_goals FROM match_results");
    return read_scores(q);
}

RankingMap get_group_results(SQLite::Database& db) {
    SQLite::Statement q(db, "SELECT grp, pos1, pos2, pos3, pos4 FROM group_results");
    return read_rankings(q);
}

KoMap get_ko_results(SQLite::Database& db) {
    SQLite::Statement q(db, "SELECT match_id, home_goals, away_goals, penalty_winner, winner FROM ko_results");
    return read_ko(q);
}

WinnerMap ko_results_winners(SQLite::Database& db) {
    SQLite::Statement q(db, "SELECT match_id, winner FROM ko_results WHERE winner IS NOT NULL AND winner <> ''");
    return read_winners(q);
}

// The one-call forms: each is one read on a connection of its own.
ScoresByGroup get_match_preds(long long pid) {
    auto db = get_db();
    return get_match_preds(db, pid);
}
RankingMap get_group_preds(long long pid) {
    auto db = get_db();
    return get_group_preds(db, pid);
}
KoMap get_ko_preds(long long pid) {
    auto db = get_db();
    return get_ko_preds(db, pid);
}
WinnerMap ko_preds_winners(long long pid) {
    auto db = get_db();
    return ko_preds_winners(db, pid);
}
ScoresByGroup get_match_results() {
    auto db = get_db();
    return get_match_results(db);
}
RankingMap get_group_results() {
    auto db = get_db();
    return get_group_results(db);
}
KoMap get_ko_results() {
    auto db = get_db();
    return get_ko_results(db);
}
WinnerMap ko_results_winners() {
    auto db = get_db();
    return ko_results_winners(db);
}

namespace {

// The prediction and result tables share their columns after the key, so one statement shape
// serves both; `owner` binds the participant id first when the table has one.
void store_scores(SQLite::Database& db, std::optional<long long> owner, const std::vector<ScoreRow>& rows) {
    const std::string table = owner ? "match_preds" : "match_results";
    const std::string key = owner ? "participant_id, grp, match_idx" : "grp, match_idx";
    SQLite::Statement q(db, "INSERT INTO " + table + " (" + key + ", home_goals, away_goals, updated_at) VALUES (" +
                                (owner ? "?, " : "") + "?, ?, ?, ?, ?) ON CONFLICT (" + key +
                                ") DO UPDATE SET home_goals = excluded.home_goals, away_goals = excluded.away_goals, "
                                "updated_at = excluded.updated_at");
    const std::string now = now_stamp();
    for (const auto& r : rows) {
        q.reset();
        int i = 1;
        if (owner) q.bind(i++, static_cast<int64_t>(*owner));
        q.bind(i++, r.grp);
        q.bind(i++, r.idx);
        q.bind(i++, r.home);
        q.bind(i++, r.away);
        q.bind(i, now);
        q.exec();
    }
}

void store_ko(SQLite::Database& db, std::optional<long long> owner, const KoMap& records) {
    const std::string table = owner ? "ko_preds" : "ko_results";
    const std::string key = owner ? "participant_id, match_id" : "match_id";
    SQLite::Statement q(db, "INSERT INTO " + table + " (" + key +
                                ", home_goals, away_goals, penalty_winner, winner, updated_at) VALUES (" +
                                (owner ? "?, " : "") + "?, ?, ?, ?, ?, ?) ON CONFLICT (" + key +
                                ") DO UPDATE SET home_goals = excluded.home_goals, away_goals = excluded.away_goals, "
                                "penalty_winner = excluded.penalty_winner, winner = excluded.winner, "
                                "updated_at = excluded.updated_at");
    const std::string now = now_stamp();
    for (const auto& [mid, r] : records) {
        q.reset();
        int i = 1;
        if (owner) q.bind(i++, static_cast<int64_t>(*owner));
        q.bind(i++, mid);
        r.h ? q.bind(i++, *r.h) : q.bind(i++);
        r.a ? q.bind(i++, *r.a) : q.bind(i++);
        r.pen.empty() ? q.bind(i++) : q.bind(i++, r.pen);
        q.bind(i++, r.winner);
        q.bind(i, now);
        q.exec();
    }
}

}  // namespace

void store_match_preds(SQLite::Database& db, long long pid, const std::vector<ScoreRow>& rows) { store_scores(db, pid, rows); }
void store_match_results(SQLite::Database& db, const std::vector<ScoreRow>& rows) { store_scores(db, std::nullopt, rows); }
void store_ko_preds(SQLite::Database& db, long long pid, const KoMap& records) { store_ko(db, pid, records); }
void store_ko_results(SQLite::Database& db, const KoMap& records) { store_ko(db, std::nullopt, records); }

void _upsert_group_preds(SQLite::Database& db, long long pid, const std::string& grp, const Ranking& ranking) {
    SQLite::Statement q(db,
                        "INSERT INTO group_preds (participant_id, grp, pos1, pos2, pos3, pos4, updated_at) "
                        "VALUES (?, ?, ?, ?, ?, ?, ?) "
                        "ON CONFLICT (participant_id, grp) DO UPDATE SET pos1 = excluded.pos1, "
                        "pos2 = excluded.pos2, pos3 = excluded.pos3, pos4 = excluded.pos4, "
                        "updated_at = excluded.updated_at");
    q.bind(1, static_cast<int64_t>(pid));
    q.bind(2, grp);
    bind_positions(q, 3, ranking);
    q.bind(7, now_stamp());
    q.exec();
}

void _upsert_group_results(SQLite::Database& db, const std::string& grp, const Ranking& ranking) {
    SQLite::Statement q(db,
                        "INSERT INTO group_results (grp, pos1, pos2, pos3, pos4, updated_at) "
                        "VALUES (?, ?, ?, ?, ?, ?) "
                        "ON CONFLICT (grp) DO UPDATE SET pos1 = excluded.pos1, pos2 = excluded.pos2, "
                        "pos3 = excluded.pos3, pos4 = excluded.pos4, updated_at = excluded.updated_at");
    q.bind(1, grp);
    bind_positions(q, 2, ranking);
    q.bind(6, now_stamp());
    q.exec();
}

void _upsert_group_preds(long long pid, const std::string& grp, const Ranking& ranking) {
    auto db = get_db();
    SQLite::Transaction tx(db);
    _upsert_group_preds(db, pid, grp, ranking);
    tx.commit();
}

void _upsert_group_results(const std::string& grp, const Ranking& ranking) {
    auto db = get_db();
    SQLite::Transaction tx(db);
    _upsert_group_results(db, grp, ranking);
    tx.commit();
}

void rerank_group_preds(SQLite::Database& db, long long pid) {
    store_rankings(
        get_match_preds(db, pid), get_group_preds(db, pid),
        [&](const std::string& grp, const Ranking& r) { _upsert_group_preds(db, pid, grp, r); },
        [&](const std::string& grp) {
            SQLite::Statement q(db, "DELETE FROM group_preds WHERE participant_id = ? AND grp = ?");
            q.bind(1, static_cast<int64_t>(pid));
            q.bind(2, grp);
            q.exec();
        });
}

void rerank_group_results(SQLite::Database& db) {
    store_rankings(
        get_match_results(db), get_group_results(db),
        [&](const std::string& grp, const Ranking& r) { _upsert_group_results(db, grp, r); },
        [&](const std::string& grp) {
            SQLite::Statement q(db, "DELETE FROM group_results WHERE grp = ?");
            q.bind(1, grp);
            q.exec();
        });
}

std::string now_stamp() { return timefmt::iso(clock::now()); }

}  // namespace kp::storage
