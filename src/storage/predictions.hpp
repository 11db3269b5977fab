// Predictions and results: the typed readers, the saves (each one transaction), and the row
// visitors through which scoring reads a whole table in one pass.
#pragma once
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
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

// A callable passed down for the length of one call: the readers below hand it every row of a
// table, and a std::function would cost its own call and copy per row for nothing.
template <class Row>
class RowVisitor {
public:
    template <class F>
        requires(!std::is_same_v<std::remove_cvref_t<F>, RowVisitor> && std::is_invocable_v<F&, const Row&>)
    RowVisitor(F&& f) noexcept  // from the caller's lambda, which outlives the call
        : object_(const_cast<void*>(static_cast<const void*>(std::addressof(f)))),
          call_([](void* object, const Row& row) { (*static_cast<std::remove_reference_t<F>*>(object))(row); }) {}
    void operator()(const Row& row) const { call_(object_, row); }

private:
    void* object_;
    void (*call_)(void*, const Row&);
};

// Rows of the whole pool or of one participant, one at a time; the texts are valid only during
// the call. A row that names its participant by anything but a whole number belongs to nobody and
// is left out; a key of another type than its column's (a match index that is no whole number, a
// group that is no text) reads as no match (-1) or no group (empty).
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
void visit_match_preds(Db& db, RowVisitor<MatchPredRow> visit);
void visit_group_preds(Db& db, RowVisitor<GroupPredRow> visit);
void visit_ko_preds(Db& db, RowVisitor<KoPredRow> visit);
// The same with the predicted goals, for pages that show everybody's bracket side by side.
struct KoPredRecordRow {
    long long pid;
    int mid;
    std::optional<int> h, a;
    std::string_view winner;  // empty when none is stored
};
void visit_ko_pred_records(Db& db, RowVisitor<KoPredRecordRow> visit);
// One participant's rows, as the pool's kept state reads them again after a change.
void visit_match_preds(Db& db, long long pid, RowVisitor<MatchPredRow> visit);
void visit_group_preds(Db& db, long long pid, RowVisitor<GroupPredRow> visit);
void visit_ko_pred_records(Db& db, long long pid, RowVisitor<KoPredRecordRow> visit);

}  // namespace kp::storage
