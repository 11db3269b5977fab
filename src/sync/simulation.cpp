/*
 * Draws scores for matches that have none and stores them with the same bookkeeping as one unit.
 * The three simulate functions share a pattern: take a time stamp, open a write transaction, read
 * what is stored, draw the gaps, and return early if nothing was drawn. Otherwise they write the
 * results, a report line and an administrator's log row before the transaction ends. The knock-out
 * draw builds on the stored group rankings, so the group stage has to be complete first.
 * draw_predictions() stands apart: it draws a whole tournament in memory and hands it over as one
 * participant's predictions.
 */
#include "sync/simulation.hpp"

#include <fmt/format.h>

#include "storage/admin_log.hpp"
#include "storage/predictions.hpp"
#include "storage/settings.hpp"
#include "storage/sync_store.hpp"
#include "storage/transaction.hpp"
#include "tournament/tournament.hpp"
#include "util/clock.hpp"
#include "util/timefmt.hpp"

namespace kp::sync {

namespace {

bool has_result(const ScoresByGroup& results, const std::string& grp, int idx) {
    const auto g = results.find(grp);
    return g != results.end() && g->second.count(idx);
}

storage::ScoreRow drawn_row(const std::string& grp, int idx, tournament::Rng& rng) {
    // Both goals are always filled in by _sim_score(), so they can be dereferenced unchecked.
    const Score s = tournament::_sim_score(rng);
    return {grp, idx, *s.home, *s.away};
}

// "11 Jun".
std::string day_month(const std::string& ymd) {
    const auto f = timefmt::fields(timefmt::parse_date(ymd));
    return fmt::format("{:02} {}", f.day, timefmt::month_abbr(f.month));
}

// One row in the administrator's log per simulation that drew something: how many of its matches
// had a result before and after.
void log_simulation(storage::Db& db, const std::string& subject, int stored, int total, int drawn,
                    const std::string& more = "") {
    // With 1 of 4 matches stored and 3 drawn, the old value reads "1 van 4 uitslagen" and the new
    // one "4 van 4 uitslagen (3 gesimuleerd)".
    storage::log_admin(db, storage::AdminAction::Simulation, subject, fmt::format("{} van {} uitslagen", stored, total),
                       fmt::format("{} van {} uitslagen ({} gesimuleerd){}", stored + drawn, total, drawn, more));
}

}  // namespace

tournament::Rng fresh_rng() {
    std::random_device device;
    // Four values are mixed into the seed because a single one would limit the generator to far
    // fewer different sequences.
    std::seed_seq seed{device(), device(), device(), device()};
    return tournament::Rng(seed);
}

std::string kept_note(int kept) {
    // The note begins with a space, so callers append it directly to a sentence and an empty note
    // leaves no trailing blank.
    if (kept <= 0) return "";
    return kept == 1 ? " 1 al ingevoerde uitslag bleef staan."
                     : fmt::format(" {} al ingevoerde uitslagen bleven staan.", kept);
}

// Each simulation reads and writes under one write lock, so it never draws a match that a save
// or a synchronisation stored meanwhile, and two of them at once never draw the same day twice.
SimulatedDay simulate_next_day(tournament::Rng& rng) {
    const std::string stamp = timefmt::iso(clock::now());
    return storage::write_transaction([&](storage::Db& db) -> SimulatedDay {
        // Read inside the transaction; a copy taken before it could miss a result saved in
        // between, which the draw would then overwrite.
        const ScoresByGroup results = storage::get_match_results(db);
        for (const auto& [day, matches] : tournament::schedule_by_date()) {
            std::vector<storage::ScoreRow> rows;
            for (const auto& m : matches)
                if (!has_result(results, m.grp, m.idx)) rows.push_back(drawn_row(m.grp, m.idx, rng));
            // A fully played day uses no random numbers and the search moves on; the first day
            // with a gap ends it through the return below.
            if (rows.empty()) continue;
            const int n = int(rows.size());
            // On a day of 4 matches with 1 stored, n is 3 and kept is 1.
            const int kept = int(matches.size()) - n;
            storage::store_match_results_at(db, rows, stamp);
            // This call receives only the database, so the new scores have to be stored before it.
            storage::rerank_group_results(db);
            storage::write_sync_report(
                db, stamp, fmt::format("Simulatie: {} wedstrijden op {} gesimuleerd.{}", n, day_month(day), kept_note(kept)));
            log_simulation(db, "Groepswedstrijden van " + day_month(day) + " " + day.substr(0, 4), kept, int(matches.size()), n);
            return {day, n, kept};
        }
        return {};
    });
}

SimulatedGroups simulate_all_groups(tournament::Rng& rng) {
    const std::string stamp = timefmt::iso(clock::now());
    return storage::write_transaction([&](storage::Db& db) -> SimulatedGroups {
        const ScoresByGroup results = storage::get_match_results(db);
        std::vector<storage::ScoreRow> rows;
        // The fixed order of groups and matches makes the same seed give the same scores when the
        // same results are already stored.
        for (const auto& grp : tournament::group_letters())
            for (int idx = 0; idx < tournament::MATCHES_PER_GROUP; ++idx)
                if (!has_result(results, grp, idx)) rows.push_back(drawn_row(grp, idx, rng));
        const int n = int(rows.size());
        // Found by subtraction: of the 72 group matches, 60 drawn means 12 kept.
        const int kept = tournament::NUM_GROUP_MATCHES - n;
        if (n == 0) return {0, kept};
        storage::store_match_results_at(db, rows, stamp);
        storage::rerank_group_results(db);
        const std::string line = kept == 0 ? fmt::format("Simulatie: alle {} groepswedstrijden gesimuleerd.", n)
                                           : fmt::format("Simulatie: {} groepswedstrijden gesimuleerd.{}", n, kept_note(kept));
        storage::write_sync_report(db, stamp, line);
        log_simulation(db, "Groepsfase", kept, tournament::NUM_GROUP_MATCHES, n);
        return {n, kept};
    });
}

Checked<SimulatedKo> simulate_ko(tournament::Rng& rng) {
    const std::string stamp = timefmt::iso(clock::now());
    return storage::write_transaction([&](storage::Db& db) -> Checked<SimulatedKo> {
        const RankingMap rankings = storage::get_group_results(db);
        for (const auto& grp : tournament::group_letters())
            if (!rankings.count(grp)) return Refusal{GROUPS_INCOMPLETE};

        // The administrator's best-third choices and stored results stand; the draw fills around them.
        const KoMap stored = storage::get_ko_results(db);
        const Best3Picks picks = storage::read_best3(db, storage::BEST3_PICKS);
        // draw_bracket() skips matches found in stored, so its records never overlap with them and
        // the counts below can be added up.
        const tournament::RandomBracket bracket = tournament::draw_bracket(rankings, rng, picks, stored);
        KoMap all = stored;
        // Merged only to find the champion, as the final may be either stored or just drawn.
        for (const auto& [mid, r] : bracket.records) all[mid] = r;
        const auto final_match = all.find(tournament::FINAL_ID);
        const std::string champion =
            final_match == all.end() || final_match->second.winner.empty() ? "?" : final_match->second.winner;
        const int n = int(bracket.records.size());
        const int kept = int(stored.size());
        // Best-third choices that were drawn along the way are dropped here too, because they are
        // only written together with at least one match.
        if (n == 0) return SimulatedKo{0, kept, champion};

        storage::store_ko_results_at(db, bracket.records, stamp);
        storage::write_best3(db, storage::BEST3_PICKS, bracket.choices);
        // picks still holds the choices as read before the write, which gives the log the old side
        // of each change.
        storage::log_best3_changes(db, picks, bracket.choices);
        storage::write_sync_report(
            db, stamp, fmt::format("Simulatie KO-fase: {} wedstrijden. Kampioen: {}{}", n, champion, kept_note(kept)));
        log_simulation(db, "KO-fase", kept, tournament::NUM_KO_MATCHES, n, ", kampioen: " + champion);
        return SimulatedKo{n, kept, champion};
    });
}

void draw_predictions(long long pid, tournament::Rng& rng) {
    const ScoresByGroup scores = tournament::sim_group_stage(rng);
    // Without fixed choices or played matches the whole bracket is drawn, on the rankings that
    // these same scores give.
    const tournament::RandomBracket bracket = tournament::draw_bracket(tournament::rankings_of(scores), rng);
    storage::save_predictions(pid, storage::score_rows(scores), bracket.records);
}

}  // namespace kp::sync
