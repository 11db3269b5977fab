/*
 * Keeps a log of changed match results and reads it back page by page. The writing is done by two
 * SQLite triggers, so the C++ code never inserts a correction itself: an UPDATE that alters a
 * stored result adds a row with the old and new values. Both kinds of match share one table, and
 * the columns that do not apply stay NULL. The reader turns each row into before and after
 * records.
 */
#include "storage/corrections.hpp"

#include <cstdint>

#include "storage/sqlite.hpp"
#include "storage/transaction.hpp"

namespace kp::storage {
namespace {

// When the writer kept updated_at (a hand-made UPDATE), the change is stamped with the local time
// instead, in the form the program stores.
constexpr const char* CHANGE_TIME =
    "CASE WHEN NEW.updated_at IS NOT OLD.updated_at AND NEW.updated_at IS NOT NULL THEN NEW.updated_at "
    "ELSE strftime('%Y-%m-%dT%H:%M:%S', 'now', 'localtime') END";

// Reads four neighbouring columns as home goals, away goals, penalty winner and winner, so the
// SELECT must keep that order. NULL texts, as in group match rows, come back as empty strings.
KoRecord record_at(const SQLite::Statement& q, int first) {
    return {optional_int(q.getColumn(first)), optional_int(q.getColumn(first + 1)), q.getColumn(first + 2).getString(),
            q.getColumn(first + 3).getString()};
}

}  // namespace

// An offset past the end gives no rows but still the full total.
CorrectionsPage read_result_corrections(long long offset, long long limit) {
    auto db = get_db();
    ReadSnapshot snapshot(db);  // the count and the rows from one moment
    CorrectionsPage page;
    page.total = sqlite(db).execAndGet("SELECT COUNT(*) FROM result_corrections").getInt64();
    SQLite::Statement q(sqlite(db),
                        "SELECT corrected_at, grp, match_idx, match_id, old_home, old_away, old_pen, old_winner, "
                        "new_home, new_away, new_pen, new_winner FROM result_corrections "
                        "ORDER BY id DESC LIMIT ? OFFSET ?");
    q.bind(1, static_cast<int64_t>(limit));
    q.bind(2, static_cast<int64_t>(offset));
    while (q.executeStep()) {
        ResultCorrection c;
        c.at = q.getColumn(0).getString();
        // Only the group trigger fills grp, so NULL marks a knock-out match; its NULL match_idx
        // then reads as 0.
        if (!q.getColumn(1).isNull()) c.grp = q.getColumn(1).getString();
        c.idx = q.getColumn(2).getInt();
        c.mid = q.getColumn(3).getInt();
        c.before = record_at(q, 4);
        c.after = record_at(q, 8);
        page.rows.push_back(std::move(c));
    }
    return page;
}

// match_results and ko_results must exist first, since a trigger cannot be created on an absent
// table. IF NOT EXISTS also leaves an existing trigger as it is, so an edited body does not reach
// databases that already have one.
void create_result_corrections(Db& db) {
    sqlite(db).exec(R"(CREATE TABLE IF NOT EXISTS result_corrections (
        id INTEGER PRIMARY KEY AUTOINCREMENT,
        corrected_at TEXT NOT NULL,
        grp TEXT,
        match_idx INTEGER,
        match_id INTEGER,
        old_home INTEGER,
        old_away INTEGER,
        old_pen TEXT,
        old_winner TEXT,
        new_home INTEGER,
        new_away INTEGER,
        new_pen TEXT,
        new_winner TEXT))");
    // An upsert that stores the same result again (every save and sync run does) is no correction.
    sqlite(db).exec(std::string(R"(CREATE TRIGGER IF NOT EXISTS correction_of_match_results AFTER UPDATE ON match_results
        WHEN OLD.home_goals IS NOT NEW.home_goals OR OLD.away_goals IS NOT NEW.away_goals
        BEGIN INSERT INTO result_corrections (corrected_at, grp, match_idx, old_home, old_away, new_home, new_away)
        VALUES ()") + CHANGE_TIME + R"(, NEW.grp, NEW.match_idx, OLD.home_goals, OLD.away_goals,
                NEW.home_goals, NEW.away_goals); END)");
    // IS NOT treats NULL as an ordinary value, and coalesce makes NULL and '' equal, so a winner
    // going from NULL to '' is not recorded, while a new winner at unchanged goals is.
    sqlite(db).exec(std::string(R"(CREATE TRIGGER IF NOT EXISTS correction_of_ko_results AFTER UPDATE ON ko_results
        WHEN OLD.home_goals IS NOT NEW.home_goals OR OLD.away_goals IS NOT NEW.away_goals
          OR coalesce(OLD.penalty_winner, '') IS NOT coalesce(NEW.penalty_winner, '')
          OR coalesce(OLD.winner, '') IS NOT coalesce(NEW.winner, '')
        BEGIN INSERT INTO result_corrections (corrected_at, match_id, old_home, old_away, old_pen, old_winner,
                                              new_home, new_away, new_pen, new_winner)
        VALUES ()") + CHANGE_TIME + R"(, NEW.match_id, OLD.home_goals, OLD.away_goals, OLD.penalty_winner,
                OLD.winner, NEW.home_goals, NEW.away_goals, NEW.penalty_winner, NEW.winner); END)");
}

}  // namespace kp::storage
