// Predictions and results: the typed readers, the saves (each one transaction), and the row
// visitors through which scoring reads a whole table in one pass.
#pragma once
#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tournament/types.hpp"
#include "util/refusal.hpp"

namespace kp::storage {

class Db;  // storage/db.hpp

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

ScoresByGroup get_match_preds(Db& db, long long pid);
RankingMap get_group_preds(Db& db, long long pid);
KoMap get_ko_preds(Db& db, long long pid);
WinnerMap ko_preds_winners(Db& db, long long pid);
ScoresByGroup get_match_results(Db& db);
RankingMap get_group_results(Db& db);
KoMap get_ko_results(Db& db);
WinnerMap ko_results_winners(Db& db);

// One group-match score to store.
struct ScoreRow {
    std::string grp;
    int idx = 0;
    int home = 0, away = 0;
};

// One row per score that has both sides, in group and match order.
std::vector<ScoreRow> score_rows(const ScoresByGroup& scores);

// The scores, then the ranking of every group that has a score, inside the caller's write
// transaction, which checks what the save may do first. Rankings of groups without scores are
// kept; no score is ever deleted.
void save_match_preds(Db& db, long long pid, const std::vector<ScoreRow>& rows);
// The administrator's entry: every result it changes goes to the administrator's log.
void save_match_results(Db& db, const std::vector<ScoreRow>& rows);
// A participant's scores with the rankings they give and knock-out records, in one transaction.
void save_predictions(long long pid, const std::vector<ScoreRow>& rows, const KoMap& records);

// What a bracket save is checked against, read inside its transaction: the rankings, the stored
// best-third choices and the stored winners.
struct BracketBasis {
    RankingMap rankings;
    Best3Picks choices;
    WinnerMap winners;
};
// What a checked bracket save writes: records, and the whole new value of the choices (absent:
// they stay as they are).
struct BracketWrite {
    KoMap records;
    std::optional<Best3Picks> choices;
};
// The check of a save: what to write, or its refusal.
using BracketCheck = std::function<Checked<BracketWrite>(const BracketBasis&)>;
// Reads the basis, checks and writes inside the caller's write transaction, so a concurrent save
// of choices is never lost. A refusal stores nothing.
Checked<> save_ko_preds(Db& db, long long pid, const BracketCheck& check);
// The administrator's entry, logged like save_match_results.
Checked<> save_ko_results(Db& db, const BracketCheck& check);

// The writers that the saves combine, inside the caller's block; updated_at is now.
void store_match_preds(Db& db, long long pid, const std::vector<ScoreRow>& rows);
void store_match_results(Db& db, const std::vector<ScoreRow>& rows);
void store_ko_preds(Db& db, long long pid, const KoMap& records);
void store_ko_results(Db& db, const KoMap& records);
// Stores calc_standings of every group that has at least one score.
void rerank_group_preds(Db& db, long long pid);
void rerank_group_results(Db& db);

// Rows of the whole pool, one at a time; the texts are valid only during the call.
struct MatchPredRow {
    long long pid;
    std::string_view grp;
    int idx;
    Score score;
};
struct GroupPredRow {
    long long pid;
    std::string_view grp;
    std::array<std::string_view, 4> positions;
};
struct KoPredRow {
    long long pid;
    int mid;
    std::string_view winner;  // empty when none is stored
};
void visit_match_preds(Db& db, const std::function<void(const MatchPredRow&)>& visit);
void visit_group_preds(Db& db, const std::function<void(const GroupPredRow&)>& visit);
void visit_ko_preds(Db& db, const std::function<void(const KoPredRow&)>& visit);
// The same with the predicted goals, for pages that show everybody's bracket side by side.
struct KoPredRecordRow {
    long long pid;
    int mid;
    std::optional<int> h, a;
    std::string_view winner;  // empty when none is stored
};
void visit_ko_pred_records(Db& db, const std::function<void(const KoPredRecordRow&)>& visit);

}  // namespace kp::storage
