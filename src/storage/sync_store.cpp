/*
 * Puts what a synchronisation run and its settings page produce into the database. The functions
 * that take a Db work inside the caller's transaction, so that a run can combine results, picks
 * and report; the others open a transaction of their own or hand their values to
 * save_admin_settings. The merge and the reset both work on the best3_picks setting, and the reset
 * tests the automatic switch in the same transaction that deletes.
 */
#include "storage/sync_store.hpp"

#include "storage/admin_log.hpp"
#include "storage/secrets.hpp"
#include "storage/settings.hpp"
#include "storage/sqlite.hpp"
#include "storage/transaction.hpp"

namespace kp::storage {

// One prepared statement serves all rows. A match that already has a row gets the new goals and
// the new stamp even when the goals are the same; matches not in `rows` keep what they had.
void store_match_results_at(Db& db, const std::vector<ScoreRow>& rows, const std::string& stamp) {
    SQLite::Statement q(sqlite(db),
                        "INSERT INTO match_results (grp, match_idx, home_goals, away_goals, updated_at) "
                        "VALUES (?, ?, ?, ?, ?) ON CONFLICT (grp, match_idx) DO UPDATE SET "
                        "home_goals = excluded.home_goals, away_goals = excluded.away_goals, "
                        "updated_at = excluded.updated_at");
    for (const auto& r : rows) {
        // SQLite refuses new values on a statement that has run until it is reset.
        q.reset();
        q.bind(1, r.grp);
        q.bind(2, r.idx);
        q.bind(3, r.home);
        q.bind(4, r.away);
        q.bind(5, stamp);
        q.exec();
    }
}

void store_ko_results_at(Db& db, const KoMap& records, const std::string& stamp) {
    SQLite::Statement q(sqlite(db),
                        "INSERT INTO ko_results (match_id, home_goals, away_goals, penalty_winner, winner, updated_at) "
                        "VALUES (?, ?, ?, ?, ?, ?) ON CONFLICT (match_id) DO UPDATE SET "
                        "home_goals = excluded.home_goals, away_goals = excluded.away_goals, "
                        "penalty_winner = excluded.penalty_winner, winner = excluded.winner, "
                        "updated_at = excluded.updated_at");
    for (const auto& [mid, r] : records) {
        q.reset();
        q.bind(1, mid);
        // A bind with only an index stores NULL, so unknown goals stay distinct from 0. It must be
        // explicit: a reset keeps earlier bindings, and the goals of the previous record would
        // otherwise be written again.
        r.h ? q.bind(2, *r.h) : q.bind(2);
        r.a ? q.bind(3, *r.a) : q.bind(3);
        // No penalty winner becomes NULL, whereas `winner` below is stored as it comes, also when
        // empty.
        r.pen.empty() ? q.bind(4) : q.bind(4, r.pen);
        q.bind(5, r.winner);
        q.bind(6, stamp);
        q.exec();
    }
}

Best3Picks merge_best3_picks(Db& db, const Best3Picks& learned) {
    Best3Picks picks = read_best3(db, BEST3_PICKS);
    // A learned team replaces the stored one for the same match and the other picks stay: stored
    // {1: A, 2: B} with learned {2: C} gives {1: A, 2: C}.
    for (const auto& [mid, team] : learned) picks[mid] = team;
    write_best3(db, BEST3_PICKS, picks);
    return picks;
}

void write_sync_report(const std::string& stamp, const std::string& line) {
    // The lambda's Db selects the overload below; without it this function would call itself.
    write_transaction([&](Db& db) { write_sync_report(db, stamp, line); });
}

void write_sync_report(Db& db, const std::string& stamp, const std::string& line) {
    save_setting_val(db, "last_sync", stamp);
    save_setting_val(db, "last_sync_result", line);
}

void store_sync_settings(const SyncSettings& s) {
    // Encrypted before the block starts: the key file may have to be created first.
    std::vector<std::pair<std::string, std::string>> values{{"auto_sync_enabled", s.enabled ? "1" : "0"},
                                                            {"sync_interval_hours", s.interval},
                                                            {"sync_source", s.source},
                                                            {"apifootball_league_id", s.league_id}};
    // Without a key the pair is left out of the list, so this call passes no value for it; a key
    // that is present but empty is still passed on.
    if (s.api_key) values.emplace_back("apifootball_api_key", protect_secret(*s.api_key));
    save_admin_settings(AdminAction::SyncSettings, values);
}

void store_conn_test(const std::string& results_json, const std::string& time) {
    write_transaction([&](Db& db) {
        save_setting_val(db, "conn_test_results", results_json);
        save_setting_val(db, "conn_test_time", time);
    });
}

bool reset_results_unless_auto_sync() {
    return write_transaction([&](Db& db) {
        // Returning false ends the work normally, so the transaction commits without a change. A
        // switch that has no row counts as off.
        if (get_setting_val(db, "auto_sync_enabled", "0") == "1") return false;
        // Counted before the deletes, since the log entry has to tell how much was there.
        const std::string stored =
            std::to_string(sqlite(db).execAndGet("SELECT COUNT(*) FROM match_results").getInt64()) + " groepsuitslagen, " +
            std::to_string(sqlite(db).execAndGet("SELECT COUNT(*) FROM ko_results").getInt64()) + " KO-resultaten, " +
            std::to_string(read_best3(db, BEST3_PICKS).size()) + " beste nummers 3";
        log_admin(db, AdminAction::SyncReset, "Alle resultaten", stored, "gewist");
        sqlite(db).exec("DELETE FROM match_results");
        sqlite(db).exec("DELETE FROM group_results");
        sqlite(db).exec("DELETE FROM ko_results");
        // An empty JSON object reads back as no picks. As part of this transaction, it cannot be
        // emptied while the results remain.
        save_setting_val(db, BEST3_PICKS, "{}");
        return true;
    });
}

}  // namespace kp::storage
