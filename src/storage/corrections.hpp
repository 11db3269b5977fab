// Corrections of results: every stored result whose score or outcome changed afterwards. Triggers
// on the result tables record them in the transaction of the change, so a synchronisation run, a
// simulation, a hand entry and a change made with the sqlite3 shell are all on record alike.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "tournament/types.hpp"

namespace kp::storage {

class Db;  // storage/db.hpp

struct ResultCorrection {
    std::string at;  // the changed row's updated_at, or the local time of a change that kept it
    // A group match (grp, idx) or a knock-out match (mid).
    std::optional<std::string> grp;
    int idx = 0;
    int mid = 0;
    KoRecord before, after;  // for a group match only the goals are filled
};
struct CorrectionsPage {
    std::vector<ResultCorrection> rows;  // newest first
    long long total = 0;
};
CorrectionsPage read_result_corrections(long long offset, long long limit);

// The table and its triggers; part of init_db's creation block.
void create_result_corrections(Db& db);

}  // namespace kp::storage
