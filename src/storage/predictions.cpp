/*
 * Stores and reads match scores, group rankings and knockout records, both as participants'
 * predictions and as real results. An optional owner chooses between them: with an id the
 * participant's tables are used, without one the result tables. Rankings follow from scores, so
 * the save functions for scores store them first and then rank the groups anew, while the store
 * functions leave that second step to their caller. A bracket save reads its basis, lets the
 * caller's check decide and only then writes. Apart from save_predictions, the writers open no
 * transaction themselves and work within the caller's.
 */
#include "storage/predictions.hpp"

#include <climits>
#include <cstdint>
#include <stdexcept>

#include "storage/admin_log.hpp"
#include "storage/settings.hpp"
#include "storage/sqlite.hpp"
#include "storage/transaction.hpp"
#include "tournament/standings.hpp"

namespace kp::storage {
namespace {

// Only groups with at least one row get an entry, which rerank relies on. A row may lack a goal;
// such a score is kept here and dropped later by score_rows.
ScoresByGroup read_scores(SQLite::Statement& q) {
    ScoresByGroup out;
    while (q.executeStep()) {
        Score s{optional_int(q.getColumn("home_goals")), optional_int(q.getColumn("away_goals"))};
        out[q.getColumn("grp").getString()][q.getColumn("match_idx").getInt()] = s;
    }
    return out;
}

// Yields four positions, whatever was stored: a ranking of three teams comes back with an empty
// fourth text, not as a shorter list.
RankingMap read_rankings(SQLite::Statement& q) {
    RankingMap out;
    while (q.executeStep()) {
        out[q.getColumn("grp").getString()] = {
            q.getColumn("pos1").getString(), q.getColumn("pos2").getString(),
            q.getColumn("pos3").getString(), q.getColumn("pos4").getString()};
    }
    return out;
}

// A penalty winner stored as NULL reads back as an empty text, the reverse of what store_ko
// writes.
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

// The prediction and result tables share their columns after the key, so one statement shape
// serves both; a participant's table has the participant id first in its key.
struct Table {
    const char* name;
    // Serves in upsert as the first inserted columns and as the ON CONFLICT target, so it must
    // name the table's whole unique key, in the order in which the store functions bind it.
    std::vector<const char*> key;
};

Table scores_table(std::optional<long long> owner) {
    return owner ? Table{"match_preds", {"participant_id", "grp", "match_idx"}} : Table{"match_results", {"grp", "match_idx"}};
}
Table rankings_table(std::optional<long long> owner) {
    return owner ? Table{"group_preds", {"participant_id", "grp"}} : Table{"group_results", {"grp"}};
}
Table ko_table(std::optional<long long> owner) {
    return owner ? Table{"ko_preds", {"participant_id", "match_id"}} : Table{"ko_results", {"match_id"}};
}

// INSERT of the key, `columns` and updated_at, replacing `columns` and updated_at of an existing
// row; parameters in that order. Names come from the tables above only.
SQLite::Statement upsert(Db& db, const Table& t, const std::vector<const char*>& columns) {
    // `names` starts with a comma because it follows the keys; `marks` and `updates` end with one
    // because updated_at follows them. For match_results with two goal columns, keys is "grp,
    // match_idx", names is ", home_goals, away_goals" and marks holds four "?, ", with a fifth
    // mark added for updated_at. With an owner there are six.
    std::string keys, names, marks, updates;
    for (const char* k : t.key) {
        keys += (keys.empty() ? "" : ", ") + std::string(k);
        marks += "?, ";
    }
    for (const char* c : columns) {
        names += std::string(", ") + c;
        marks += "?, ";
        updates += std::string(c) + " = excluded." + c + ", ";
    }
    // `excluded` is the row the INSERT tried to add, so the update needs no second set of
    // parameters. An existing row is changed in place, and columns not listed keep their values.
    return SQLite::Statement(sqlite(db), "INSERT INTO " + std::string(t.name) + " (" + keys + names + ", updated_at) VALUES (" +
                                     marks + "?) ON CONFLICT (" + keys + ") DO UPDATE SET " + updates +
                                     "updated_at = excluded.updated_at");
}

// Writes only the rows given: matches not among them keep their stored score, and an empty list
// changes nothing. If a match occurs twice, the later row wins.
void store_scores(Db& db, std::optional<long long> owner, const std::vector<ScoreRow>& rows) {
    SQLite::Statement q = upsert(db, scores_table(owner), {"home_goals", "away_goals"});
    const std::string now = now_stamp();
    for (const auto& r : rows) {
        // SQLite refuses new bindings on a statement that has run and not been reset.
        q.reset();
        // Counts parameters because the owner shifts them: grp is the second with an owner and the
        // first without.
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

// Follows the pattern of store_scores: records missing from the map stay stored, so clearing one
// takes a record with empty fields.
void store_ko(Db& db, std::optional<long long> owner, const KoMap& records) {
    SQLite::Statement q = upsert(db, ko_table(owner), {"home_goals", "away_goals", "penalty_winner", "winner"});
    const std::string now = now_stamp();
    for (const auto& [mid, r] : records) {
        q.reset();
        int i = 1;
        if (owner) q.bind(i++, static_cast<int64_t>(*owner));
        q.bind(i++, mid);
        // bind with only an index binds NULL. It cannot be left out for an absent goal: a reset
        // keeps the old bindings, so the previous record's goal would be stored again.
        r.h ? q.bind(i++, *r.h) : q.bind(i++);
        r.a ? q.bind(i++, *r.a) : q.bind(i++);
        // An empty penalty winner becomes NULL, but an empty winner is stored as an empty text.
        // That is why the winner queries test for both NULL and ''.
        r.pen.empty() ? q.bind(i++) : q.bind(i++, r.pen);
        q.bind(i++, r.winner);
        q.bind(i, now);
        q.exec();
    }
}

void upsert_ranking(Db& db, std::optional<long long> owner, const std::string& grp, const Ranking& ranking) {
    // There are four position columns, so the loop below would drop a fifth team without notice.
    if (ranking.size() > 4) throw std::invalid_argument("a group ranking has at most 4 teams");
    SQLite::Statement q = upsert(db, rankings_table(owner), {"pos1", "pos2", "pos3", "pos4"});
    int i = 1;
    if (owner) q.bind(i++, static_cast<int64_t>(*owner));
    q.bind(i++, grp);
    // A shorter ranking leaves the remaining positions empty.
    for (size_t p = 0; p < 4; ++p) q.bind(i++, p < ranking.size() ? ranking[p] : std::string());
    q.bind(i, now_stamp());
    q.exec();
}

// Only groups with scores are ranked anew; a stored ranking of a group without scores (from a
// restored or older pool) stays, so the bracket keeps its teams.
void rerank(Db& db, std::optional<long long> owner) {
    // Reads through the same connection, so it sees scores stored just before in the same
    // transaction. It must therefore run after the scores are written.
    const ScoresByGroup scores = owner ? get_match_preds(db, *owner) : get_match_results(db);
    for (const auto& [grp, group_scores] : scores) upsert_ranking(db, owner, grp, tournament::calc_standings(grp, group_scores));
}

// The basis is read, checked and acted upon in separate steps. The caller's transaction has to
// span them, or the decision could rest on rankings that changed before the write.
Checked<> save_bracket(Db& db, std::optional<long long> owner, const BracketCheck& check) {
    // Participants each have a settings key of their own for the best-three choices; the real
    // tournament has a single one.
    const std::string key = owner ? participant_best3_key(*owner) : BEST3_PICKS;
    const BracketBasis basis{owner ? get_group_preds(db, *owner) : get_group_results(db), read_best3(db, key),
                             owner ? ko_preds_winners(db, *owner) : ko_results_winners(db)};
    const auto decided = check(basis);
    // A refusal leaves before any log entry or write, so the stored bracket stays as it was.
    if (!decided) return Refusal{decided.reason()};
    const BracketWrite& write = decided.value();
    // The real bracket is changed only by the administrator's page: its changes are logged.
    if (!owner) {
        // The logs compare old with new, so they come before the writes below. The old records are
        // read in full here because the basis holds only winners.
        log_ko_result_changes(db, get_ko_results(db), write.records);
        if (write.choices) log_best3_changes(db, basis.choices, *write.choices);
    }
    store_ko(db, owner, write.records);
    // Without choices in the write, the stored ones stay; they are not cleared.
    if (write.choices) write_best3(db, key, *write.choices);
    return {};
}

}  // namespace

// An unknown participant or one without predictions gives an empty map, not an error. The same
// holds for the other reads by participant.
ScoresByGroup get_match_preds(Db& db, long long pid) {
    Query q(db, "SELECT grp, match_idx, home_goals, away_goals FROM match_preds WHERE participant_id = ?");
    q->bind(1, static_cast<int64_t>(pid));
    return read_scores(*q);
}

RankingMap get_group_preds(Db& db, long long pid) {
    Query q(db, "SELECT grp, pos1, pos2, pos3, pos4 FROM group_preds WHERE participant_id = ?");
    q->bind(1, static_cast<int64_t>(pid));
    return read_rankings(*q);
}

KoMap get_ko_preds(Db& db, long long pid) {
    Query q(db,
              "SELECT match_id, home_goals, away_goals, penalty_winner, winner FROM ko_preds "
              "WHERE participant_id = ?");
    q->bind(1, static_cast<int64_t>(pid));
    return read_ko(*q);
}

// Only decided matches are in the map, so a missing match id means that no winner is stored. Use
// get_ko_preds to see records with goals but no winner.
WinnerMap ko_preds_winners(Db& db, long long pid) {
    Query q(db,
              "SELECT match_id, winner FROM ko_preds "
              "WHERE participant_id = ? AND winner IS NOT NULL AND winner <> ''");
    q->bind(1, static_cast<int64_t>(pid));
    return read_winners(*q);
}

ScoresByGroup get_match_results(Db& db) {
    Query q(db, "SELECT grp, match_idx, home_goals, away_goals FROM match_results");
    return read_scores(*q);
}

// Returns the rankings as stored, without computing them from the scores. After
// store_match_results alone they are still the earlier ones, until rerank_group_results has run.
RankingMap get_group_results(Db& db) {
    Query q(db, "SELECT grp, pos1, pos2, pos3, pos4 FROM group_results");
    return read_rankings(*q);
}

KoMap get_ko_results(Db& db) {
    Query q(db, "SELECT match_id, home_goals, away_goals, penalty_winner, winner FROM ko_results");
    return read_ko(*q);
}

WinnerMap ko_results_winners(Db& db) {
    Query q(db, "SELECT match_id, winner FROM ko_results WHERE winner IS NOT NULL AND winner <> ''");
    return read_winners(*q);
}

// The one-call forms: each is one read on a connection of its own.
ScoresByGroup get_match_preds(long long pid) {
    // Two such calls may see different states when a write falls between them; reads that must
    // agree take the Db forms within one transaction.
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

// Flattens what read_scores builds, keeping complete scores only, so both goals can be read
// without a test. A group with 2-1 for match 0 and just a home goal for match 1 gives one row.
std::vector<ScoreRow> score_rows(const ScoresByGroup& scores) {
    std::vector<ScoreRow> rows;
    for (const auto& [grp, matches] : scores)
        for (const auto& [idx, score] : matches)
            if (score.complete()) rows.push_back({grp, idx, *score.home, *score.away});
    return rows;
}

void save_match_preds(Db& db, long long pid, const std::vector<ScoreRow>& rows) {
    store_match_preds(db, pid, rows);
    rerank_group_preds(db, pid);
}

void save_match_results(Db& db, const std::vector<ScoreRow>& rows) {
    // Must come before the store: it is given the stored results to compare with the new rows, and
    // afterwards the two would be the same.
    log_group_result_changes(db, get_match_results(db), rows);
    store_match_results(db, rows);
    rerank_group_results(db);
}

// Scores, rankings and knockout records are committed together, so another connection sees all or
// none of them. The records are written as given; only save_ko_preds puts them through a
// BracketCheck.
void save_predictions(long long pid, const std::vector<ScoreRow>& rows, const KoMap& records) {
    write_transaction([&](Db& db) {
        save_match_preds(db, pid, rows);
        store_ko_preds(db, pid, records);
    });
}

Checked<> save_ko_preds(Db& db, long long pid, const BracketCheck& check) { return save_bracket(db, pid, check); }
// Without an owner, save_bracket also logs the changes.
Checked<> save_ko_results(Db& db, const BracketCheck& check) { return save_bracket(db, std::nullopt, check); }

void store_match_preds(Db& db, long long pid, const std::vector<ScoreRow>& rows) { store_scores(db, pid, rows); }
// Neither logs nor ranks; save_match_results does both around this call.
void store_match_results(Db& db, const std::vector<ScoreRow>& rows) { store_scores(db, std::nullopt, rows); }
void store_ko_preds(Db& db, long long pid, const KoMap& records) { store_ko(db, pid, records); }
// Writes without a check or log entry, unlike save_ko_results.
void store_ko_results(Db& db, const KoMap& records) { store_ko(db, std::nullopt, records); }

void rerank_group_preds(Db& db, long long pid) { rerank(db, pid); }
void rerank_group_results(Db& db) { rerank(db, std::nullopt); }

namespace {

// The keys as the row readers promise them (predictions.hpp).
int whole_key(RowCursor::Value v) {
    // Returns -1 for NULL, text, negative numbers and anything above INT_MAX. Thus 2147483648
    // gives -1, where a bare cast would turn it into some other match's number or a negative one.
    if (!v.is_integer()) return -1;
    const long long n = v.int64();
    return n >= 0 && n <= INT_MAX ? int(n) : -1;
}
// The view is no copy: SQLite keeps a column's text only until the next step, so code that needs
// the key beyond the current row must copy it.
std::string_view group_key(RowCursor::Value v) { return v.type() == SQLITE_TEXT ? v.text() : std::string_view(); }

// The whole table, or one participant's rows of it; the participant id comes first.
template <class Read>
void visit_rows(Db& db, const char* all, const char* one, std::optional<long long> pid, Read read) {
    // `one` is used only when there is a pid. Rows whose participant id is no integer are skipped
    // silently, while other bad keys still reach the visitor, as -1 or an empty group.
    RowCursor q(db, pid ? one : all);
    if (pid) q.bind(1, *pid);
    while (q.next())
        if (const auto id = q[0]; id.is_integer()) read(q, id.int64());
}

void match_rows(Db& db, std::optional<long long> pid, RowVisitor<MatchPredRow> visit) {
    visit_rows(db, "SELECT participant_id, grp, match_idx, home_goals, away_goals FROM match_preds",
               "SELECT participant_id, grp, match_idx, home_goals, away_goals FROM match_preds WHERE participant_id = ?",
               pid, [&](const RowCursor& q, long long id) {
                   visit({id, group_key(q[1]), whole_key(q[2]), Score{q[3].optional_int(), q[4].optional_int()}});
               });
}

void group_rows(Db& db, std::optional<long long> pid, RowVisitor<GroupPredRow> visit) {
    visit_rows(db, "SELECT participant_id, grp, pos1, pos2, pos3, pos4 FROM group_preds",
               "SELECT participant_id, grp, pos1, pos2, pos3, pos4 FROM group_preds WHERE participant_id = ?", pid,
               [&](const RowCursor& q, long long id) {
                   visit({id, group_key(q[1]), {q[2].text(), q[3].text(), q[4].text(), q[5].text()}});
               });
}

// The penalty winner is not selected, so a visitor that needs it has to use get_ko_preds.
void ko_record_rows(Db& db, std::optional<long long> pid, RowVisitor<KoPredRecordRow> visit) {
    visit_rows(db, "SELECT participant_id, match_id, home_goals, away_goals, winner FROM ko_preds",
               "SELECT participant_id, match_id, home_goals, away_goals, winner FROM ko_preds WHERE participant_id = ?",
               pid, [&](const RowCursor& q, long long id) {
                   visit({id, whole_key(q[1]), q[2].optional_int(), q[3].optional_int(), q[4].text()});
               });
}

}  // namespace

// The query has no ORDER BY, so a visitor may not assume that one participant's rows come together
// or in match order. This goes for the other visits too.
void visit_match_preds(Db& db, RowVisitor<MatchPredRow> visit) { match_rows(db, std::nullopt, visit); }
void visit_group_preds(Db& db, RowVisitor<GroupPredRow> visit) { group_rows(db, std::nullopt, visit); }
void visit_ko_pred_records(Db& db, RowVisitor<KoPredRecordRow> visit) { ko_record_rows(db, std::nullopt, visit); }
void visit_match_preds(Db& db, long long pid, RowVisitor<MatchPredRow> visit) { match_rows(db, pid, visit); }
void visit_group_preds(Db& db, long long pid, RowVisitor<GroupPredRow> visit) { group_rows(db, pid, visit); }
void visit_ko_pred_records(Db& db, long long pid, RowVisitor<KoPredRecordRow> visit) { ko_record_rows(db, pid, visit); }

// Rows without a winner are visited as well, unlike in ko_preds_winners, so the visitor must
// expect an empty text. The null statement is never used, since no pid is passed.
void visit_ko_preds(Db& db, RowVisitor<KoPredRow> visit) {
    visit_rows(db, "SELECT participant_id, match_id, winner FROM ko_preds", nullptr, std::nullopt,
               [&](const RowCursor& q, long long id) { visit({id, whole_key(q[1]), q[2].text()}); });
}

}  // namespace kp::storage
