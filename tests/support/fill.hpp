// Direct writes of predictions and results for tests that need a pool in a given state.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "storage/db.hpp"
#include "storage/predictions.hpp"
#include "support/sql.hpp"

namespace kp::testing {

inline void set_result(const std::string& grp, int idx, int h, int a, bool rerank = true) {
    auto db = storage::get_db();
    storage::store_match_results(db, {{grp, idx, h, a}});
    if (rerank) storage::rerank_group_results(db);
}

inline void set_pred(long long pid, const std::string& grp, int idx, int h, int a, bool rerank = true) {
    auto db = storage::get_db();
    storage::store_match_preds(db, pid, {{grp, idx, h, a}});
    if (rerank) storage::rerank_group_preds(db, pid);
}

// The same without ranking the groups again: for tests that rank once at the end.
inline void set_result_unranked(const std::string& grp, int idx, int h, int a) { set_result(grp, idx, h, a, false); }
inline void set_pred_unranked(long long pid, const std::string& grp, int idx, int h, int a) {
    set_pred(pid, grp, idx, h, a, false);
}

inline void set_ko_result(int mid, const std::string& winner, int h = 1, int a = 0) {
    auto db = storage::get_db();
    storage::store_ko_results(db, {{mid, KoRecord{h, a, "", winner}}});
}

inline void set_ko_pred(long long pid, int mid, const std::string& winner, int h = 1, int a = 0) {
    auto db = storage::get_db();
    storage::store_ko_preds(db, pid, {{mid, KoRecord{h, a, "", winner}}});
}

// A group's stored ranking as given, whatever its scores would rank: a participant's, or the real
// bracket's. Missing positions are stored empty, as the ranking writer stores them.
inline void set_ranking(std::optional<long long> pid, const std::string& grp, const Ranking& ranking) {
    auto db = storage::get_db();
    SQLite::Statement q(sqlite(db), pid ? "INSERT INTO group_preds (participant_id, grp, pos1, pos2, pos3, pos4, updated_at) "
                                          "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7) ON CONFLICT (participant_id, grp) DO UPDATE SET "
                                          "pos1 = ?3, pos2 = ?4, pos3 = ?5, pos4 = ?6, updated_at = ?7"
                                        : "INSERT INTO group_results (grp, pos1, pos2, pos3, pos4, updated_at) "
                                          "VALUES (?2, ?3, ?4, ?5, ?6, ?7) ON CONFLICT (grp) DO UPDATE SET "
                                          "pos1 = ?3, pos2 = ?4, pos3 = ?5, pos4 = ?6, updated_at = ?7");
    if (pid) q.bind(1, static_cast<int64_t>(*pid));
    q.bind(2, grp);
    for (int p = 0; p < 4; ++p) q.bind(3 + p, size_t(p) < ranking.size() ? ranking[size_t(p)] : std::string());
    q.bind(7, storage::now_stamp());
    q.exec();
}
inline void set_ranking_pred(long long pid, const std::string& grp, const Ranking& ranking) { set_ranking(pid, grp, ranking); }
inline void set_ranking_result(const std::string& grp, const Ranking& ranking) { set_ranking(std::nullopt, grp, ranking); }

}  // namespace kp::testing
