// The database: connections, schema creation and migration, typed readers and writers.
#pragma once
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <optional>
#include <string>
#include <vector>

#include "tournament/types.hpp"

namespace kp::storage {

// A new connection to paths().db_path (created when absent), 5 s busy wait, nothing else set.
SQLite::Database get_db();

// Creation, migration and seeding, each block on its own connection.
void init_db();

struct Participant {
    long long id = 0;
    std::string name, email, password_hash;
    int approved = 0, unlocked = 0;
    std::string created_at;
    int paid = 0;
    // Setting session_gen_pid_<id>, read in the same statement as the password hash, so that a
    // sign-in is checked and begun under one generation even while the password changes.
    long long session_gen = 0;
};

// Compares the lower-cased forms (text::lower), so older rows stored with capitals outside ASCII
// are found too; an exact match comes first.
std::optional<Participant> get_participant_by_email(const std::string& email);
std::optional<Participant> get_participant_by_id(long long pid);
// A new unapproved participant; absent when the address (lower-cased) is in use, also when another
// registration stored it a moment ago.
std::optional<long long> insert_participant(const std::string& name, const std::string& email,
                                            const std::string& password_hash);
// Stores a new password hash and ends every session of the participant, in one transaction.
void set_password_hash(long long pid, const std::string& password_hash);

// Each reader comes in two forms: on a connection of its own, or inside a caller's block when
// one operation reads several of them (the leaderboard, a participant's page).
ScoresByGroup get_match_preds(long long pid);
RankingMap get_group_preds(long long pid);
KoMap get_ko_preds(long long pid);
WinnerMap ko_preds_winners(long long pid);

ScoresByGroup get_match_results();
RankingMap get_group_results();
KoMap get_ko_results();
WinnerMap ko_results_winners();

ScoresByGroup get_match_preds(SQLite::Database& db, long long pid);
RankingMap get_group_preds(SQLite::Database& db, long long pid);
KoMap get_ko_preds(SQLite::Database& db, long long pid);
WinnerMap ko_preds_winners(SQLite::Database& db, long long pid);
ScoresByGroup get_match_results(SQLite::Database& db);
RankingMap get_group_results(SQLite::Database& db);
KoMap get_ko_results(SQLite::Database& db);
WinnerMap ko_results_winners(SQLite::Database& db);

void _upsert_group_preds(SQLite::Database& db, long long pid, const std::string& grp, const Ranking& ranking);
void _upsert_group_results(SQLite::Database& db, const std::string& grp, const Ranking& ranking);
// Own-connection forms of the two writers.
void _upsert_group_preds(long long pid, const std::string& grp, const Ranking& ranking);
void _upsert_group_results(const std::string& grp, const Ranking& ranking);

// One group-match score to store.
struct ScoreRow {
    std::string grp;
    int idx = 0;
    int home = 0, away = 0;
};
// Upserts inside the caller's block, updated_at now.
void store_match_preds(SQLite::Database& db, long long pid, const std::vector<ScoreRow>& rows);
void store_match_results(SQLite::Database& db, const std::vector<ScoreRow>& rows);
void store_ko_preds(SQLite::Database& db, long long pid, const KoMap& records);
void store_ko_results(SQLite::Database& db, const KoMap& records);

// Recomputes and stores the ranking of every group that has at least one score, inside db's block.
void rerank_group_preds(SQLite::Database& db, long long pid);
void rerank_group_results(SQLite::Database& db);

// Local time now as stored in updated_at / created_at columns.
std::string now_stamp();

}  // namespace kp::storage
