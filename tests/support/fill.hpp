// Direct writes of predictions and results for tests that need a pool in a given state.
#pragma once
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

inline void set_ko_result(int mid, const std::string& winner, int h = 1, int a = 0) {
    auto db = storage::get_db();
    storage::store_ko_results(db, {{mid, KoRecord{h, a, "", winner}}});
}

inline void set_ko_pred(long long pid, int mid, const std::string& winner, int h = 1, int a = 0) {
    auto db = storage::get_db();
    storage::store_ko_preds(db, pid, {{mid, KoRecord{h, a, "", winner}}});
}

}  // namespace kp::testing
