/*
 * Fills the database from one seeded generator: random group scores are ranked per participant,
 * and those rankings feed a random bracket. Results are drawn afterwards from the same generator,
 * so adding, dropping or moving a draw changes the values after it. The knock-out results read
 * back the rankings that the group results left in the database, so that step has to come first.
 * After the schema is set up, the inserts share one transaction.
 */
#include "pool.hpp"

#include <random>

#include "storage/predictions.hpp"
#include "storage/schema.hpp"
#include "storage/sqlite.hpp"
#include "tournament/standings.hpp"
#include "tournament/tournament.hpp"
#include "util/password.hpp"

namespace kp::bench {

namespace {

using namespace kp::tournament;

// Winners of a whole bracket: the first slot's team of every match, which is enough for scoring.
std::map<int, std::string> bracket_winners(const RankingMap& rankings, std::mt19937& rng) {
    // Keyed by match id, because later rounds look up their two teams by the ids of earlier
    // matches.
    std::map<int, std::string> winners;
    for (const auto& m : R32) {
        auto first = _resolve_src(m.src1, rankings);
        // After the six characters of "best3:" comes the list of candidates. The first option is
        // taken, and at(0) throws if there is none.
        auto second = m.src2.rfind("best3:", 0) == 0 ? std::optional<std::string>(get_best3_options(m.src2.substr(6), rankings).at(0))
                                                     : _resolve_src(m.src2, rankings);
        // One draw per match: odd picks the first team, even the second. The picked optional must
        // hold a team, so the rankings must cover the groups that the sources name.
        winners[m.id] = rng() % 2 ? *first : *second;
    }
    // Rounds must run in playing order: operator[] would quietly insert an empty name for a match
    // not yet decided.
    auto later = [&](const KoMatch& k) { winners[k.id] = rng() % 2 ? winners[k.src1] : winners[k.src2]; };
    for (const auto& k : R16) later(k);
    for (const auto& k : QF) later(k);
    for (const auto& k : SF) later(k);
    later(FINAL);
    return winners;
}

}  // namespace

void make_pool(int participants, Results results, const std::string& played_before) {
    storage::init_db();
    std::mt19937 rng(2026);
    // Gives 0 to 3 goals and advances the shared generator by one draw.
    auto goals = [&] { return int(rng() % 4); };
    const std::string hash = password::hash("geheim123");  // one hash for all: argon2 is slow on purpose
    auto db = storage::get_db();
    // Spares a commit per row, and rolls everything back if an exception leaves before the commit.
    SQLite::Transaction tx(sqlite(db));
    SQLite::Statement part(sqlite(db), "INSERT INTO participants (name, email, password_hash, approved, paid) VALUES (?, ?, ?, 1, ?)");
    SQLite::Statement mp(sqlite(db), "INSERT INTO match_preds (participant_id, grp, match_idx, home_goals, away_goals, updated_at) VALUES (?, ?, ?, ?, ?, ?)");
    SQLite::Statement gp(sqlite(db), "INSERT INTO group_preds (participant_id, grp, pos1, pos2, pos3, pos4, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?)");
    SQLite::Statement kp_(sqlite(db), "INSERT INTO ko_preds (participant_id, match_id, home_goals, away_goals, penalty_winner, winner, updated_at) VALUES (?, ?, ?, ?, '', ?, ?)");
    const std::string stamp = storage::now_stamp();
    for (int n = 1; n <= participants; ++n) {
        part.bind(1, "Deelnemer " + std::to_string(n));
        part.bind(2, "deelnemer" + std::to_string(n) + "@example.com");
        part.bind(3, hash);
        // Every third participant is unpaid: 3, 6, 9 and so on.
        part.bind(4, n % 3 ? 1 : 0);
        part.exec();
        part.reset();
        // Must be read before the prediction inserts below, which move the last row id on.
        const int64_t pid = sqlite(db).getLastInsertRowid();
        RankingMap rankings;
        for (const auto& grp : group_letters()) {
            GroupScores scores;
            for (int i = 0; i < 6; ++i) {
                // Braces evaluate left to right, so the home goals are drawn first.
                scores[i] = Score{goals(), goals()};
                mp.bind(1, pid);
                mp.bind(2, grp);
                mp.bind(3, i);
                mp.bind(4, *scores[i].home);
                mp.bind(5, *scores[i].away);
                mp.bind(6, stamp);
                mp.exec();
                mp.reset();
            }
            rankings[grp] = calc_standings(grp, scores);
            gp.bind(1, pid);
            gp.bind(2, grp);
            // Positions 0 to 3 go to parameters 3 to 6, which leaves 7 for the stamp.
            for (int p = 0; p < 4; ++p) gp.bind(3 + p, rankings[grp][p]);
            gp.bind(7, stamp);
            gp.exec();
            gp.reset();
        }
        // The stored score is a fixed 1-0 for either side; only the winner column carries the
        // draw.
        for (const auto& [mid, winner] : bracket_winners(rankings, rng)) {
            kp_.bind(1, pid);
            kp_.bind(2, mid);
            kp_.bind(3, 1);
            kp_.bind(4, 0);
            kp_.bind(5, winner);
            kp_.bind(6, stamp);
            kp_.exec();
            kp_.reset();
        }
    }
    if (results != Results::None) {
        SQLite::Statement mr(sqlite(db), "INSERT OR REPLACE INTO match_results (grp, match_idx, home_goals, away_goals, updated_at) VALUES (?, ?, ?, ?, ?)");
        for (const auto& grp : group_letters())
            for (int i = 0; i < 6; ++i) {
                // Drawn for every match, so that the kept results are those of the full set.
                const int home = goals(), away = goals();
                const auto& meta = SCHEDULE_META.at({grp, i});
                // Text comparison follows time because both sides are fixed-width, largest unit
                // first: "2026-06-14 18:00" sorts before "2026-06-14 21:00". A kick-off exactly at
                // the moment is skipped, and an empty moment skips every match.
                if (results == Results::Played && meta.date + " " + meta.time >= played_before) continue;
                mr.bind(1, grp);
                mr.bind(2, i);
                mr.bind(3, home);
                mr.bind(4, away);
                mr.bind(5, stamp);
                mr.exec();
                mr.reset();
            }
        storage::rerank_group_results(db);
    }
    if (results == Results::All) {
        SQLite::Statement kr(sqlite(db), "INSERT OR REPLACE INTO ko_results (match_id, home_goals, away_goals, penalty_winner, winner, updated_at) VALUES (?, 2, 1, '', ?, ?)");
        RankingMap actual;
        {
            // Runs on the connection that holds the open transaction, so it sees the rankings that
            // are not yet committed. The inner scope finalises the query before the inserts start.
            SQLite::Statement q(sqlite(db), "SELECT grp, pos1, pos2, pos3, pos4 FROM group_results");
            while (q.executeStep())
                actual[q.getColumn(0).getString()] = {q.getColumn(1).getString(), q.getColumn(2).getString(),
                                                      q.getColumn(3).getString(), q.getColumn(4).getString()};
        }
        for (const auto& [mid, winner] : bracket_winners(actual, rng)) {
            kr.bind(1, mid);
            kr.bind(2, winner);
            kr.bind(3, stamp);
            kr.exec();
            kr.reset();
        }
    }
    tx.commit();
}

}  // namespace kp::bench
