// Direct writes of predictions and results for tests that need a pool in a given state.
#pragma once
#include <string>

#include "storage/db.hpp"

namespace kp::testing {

inline void exec(const std::string& sql) { storage::get_db().exec(sql); }

inline void set_result(const std::string& grp, int idx, int h, int a, bool rerank = true) {
    auto db = storage::get_db();
    SQLite::Statement q(db, "INSERT OR REPLACE INTO match_results (grp, match_idx, home_goals, away_goals) VALUES (?, ?, ?, ?)");
    q.bind(1, grp);
    q.bind(2, idx);
    q.bind(3, h);
    q.bind(4, a);
    q.exec();
    if (rerank) storage::rerank_group_results(db);
}

inline void set_pred(long long pid, const std::string& grp, int idx, int h, int a, bool rerank = true) {
    auto db = storage::get_db();
    SQLite::Statement q(db, "INSERT OR REPLACE INTO match_preds (participant_id, grp, match_idx, home_goals, away_goals) VALUES (?, ?, ?, ?, ?)");
    q.bind(1, int64_t(pid));
    q.bind(2, grp);
    q.bind(3, idx);
    q.bind(4, h);
    q.bind(5, a);
    q.exec();
    if (rerank) storage::rerank_group_preds(db, pid);
}

inline void set_ko_result(int mid, const std::string& winner, int h = 1, int a = 0) {
    auto db = storage::get_db();
    SQLite::Statement q(db, "INSERT OR REPLACE INTO ko_results (match_id, home_goals, away_goals, penalty_winner, winner) VALUES (?, ?, ?, '', ?)");
    q.bind(1, mid);
    q.bind(2, h);
    q.bind(3, a);
    q.bind(4, winner);
    q.exec();
}

inline void set_ko_pred(long long pid, int mid, const std::string& winner, int h = 1, int a = 0) {
    auto db = storage::get_db();
    SQLite::Statement q(db, "INSERT OR REPLACE INTO ko_preds (participant_id, match_id, home_goals, away_goals, penalty_winner, winner) VALUES (?, ?, ?, ?, '', ?)");
    q.bind(1, int64_t(pid));
    q.bind(2, mid);
    q.bind(3, h);
    q.bind(4, a);
    q.bind(5, winner);
    q.exec();
}

}  // namespace kp::testing
