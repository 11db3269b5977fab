#include "sync/simulation.hpp"

#include <fmt/format.h>

#include "storage/predictions.hpp"
#include "storage/settings.hpp"
#include "storage/sync_store.hpp"
#include "storage/transaction.hpp"
#include "tournament/tournament.hpp"
#include "util/clock.hpp"
#include "util/timefmt.hpp"

namespace kp::sync {

namespace {

bool all_played(const std::vector<tournament::ScheduledMatch>& matches, const ScoresByGroup& results) {
    for (const auto& m : matches) {
        const auto g = results.find(m.grp);
        if (g == results.end() || !g->second.count(m.idx)) return false;
    }
    return true;
}

// "11 Jun".
std::string day_month(const std::string& ymd) {
    const auto f = timefmt::fields(timefmt::parse_date(ymd));
    return fmt::format("{:02} {}", f.day, timefmt::month_abbr(f.month));
}

}  // namespace

tournament::Rng fresh_rng() {
    std::random_device device;
    std::seed_seq seed{device(), device(), device(), device()};
    return tournament::Rng(seed);
}

// Each simulation reads and writes under one write lock, so two of them at once never draw the
// same day twice or mix two brackets.
SimulatedDay simulate_next_day(tournament::Rng& rng) {
    const std::string stamp = timefmt::iso(clock::now());
    return storage::write_transaction([&](SQLite::Database& db) -> SimulatedDay {
        const ScoresByGroup results = storage::get_match_results(db);
        for (const auto& [day, matches] : tournament::schedule_by_date()) {
            if (all_played(matches, results)) continue;
            std::vector<storage::ScoreRow> rows;
            for (const auto& m : matches) {
                const Score s = tournament::_sim_score(rng);
                rows.push_back({m.grp, m.idx, *s.home, *s.away});
            }
            storage::store_match_results_at(db, rows, stamp);
            storage::rerank_group_results(db);
            const int n = int(rows.size());
            storage::write_sync_report(db, stamp,
                                       fmt::format("Simulatie: {} wedstrijden op {} gesimuleerd.", n, day_month(day)));
            return {day, n};
        }
        return {};
    });
}

int simulate_all_groups(tournament::Rng& rng) {
    const std::string stamp = timefmt::iso(clock::now());
    const auto rows = storage::score_rows(tournament::_sim_group_stage(rng));
    const int n = int(rows.size());
    storage::write_transaction([&](SQLite::Database& db) {
        storage::store_match_results_at(db, rows, stamp);
        storage::rerank_group_results(db);
        storage::write_sync_report(db, stamp, fmt::format("Simulatie: alle {} groepswedstrijden gesimuleerd.", n));
    });
    return n;
}

SimulatedKo simulate_ko(tournament::Rng& rng) {
    const std::string stamp = timefmt::iso(clock::now());
    return storage::write_transaction([&](SQLite::Database& db) -> SimulatedKo {
        const RankingMap rankings = storage::get_group_results(db);
        for (const auto& grp : tournament::group_letters())
            if (!rankings.count(grp)) return {0, GROUPS_INCOMPLETE};

        const tournament::RandomBracket bracket = tournament::draw_bracket(rankings, rng);
        storage::store_ko_results_at(db, bracket.records, stamp);
        storage::write_best3(db, storage::BEST3_PICKS, bracket.choices);
        const auto final_match = bracket.records.find(tournament::FINAL_ID);
        const std::string champion = final_match == bracket.records.end() ? "?" : final_match->second.winner;
        const int n = int(bracket.records.size());
        storage::write_sync_report(db, stamp, fmt::format("Simulatie KO-fase: {} wedstrijden. Kampioen: {}", n, champion));
        return {n, champion};
    });
}

void draw_predictions(long long pid, tournament::Rng& rng) {
    const ScoresByGroup scores = tournament::_sim_group_stage(rng);
    const tournament::RandomBracket bracket = tournament::draw_bracket(tournament::rankings_of(scores), rng);
    storage::save_test_predictions(pid, storage::score_rows(scores), bracket.records);
}

}  // namespace kp::sync
