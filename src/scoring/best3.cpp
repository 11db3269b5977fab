/*
 * Settles which third-placed team plays in which best-third slot of the knock-out bracket. One
 * path works forwards: complete group results give each group's third with its record, and
 * tournament::allocate_best3 turns those into stored picks. The other works backwards from
 * knock-out winners and fills the same stored value only when it is empty, so it never replaces
 * picks already there.
 */
#include "scoring/best3.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "storage/predictions.hpp"
#include "storage/settings.hpp"
#include "storage/transaction.hpp"
#include "tournament/tournament.hpp"

namespace kp::scoring {

Checked<tournament::Best3Assignment> auto_assign_best3() {
    const RankingMap rankings = storage::get_group_results();
    const ScoresByGroup results = storage::get_match_results();
    if (rankings.size() < size_t(tournament::NUM_GROUPS)) return Refusal{"Groepsfase is nog niet volledig gespeeld."};
    int total_played = 0;
    // Counts stored scores over all groups, so with one of the 72 missing the refusal reads 71/72.
    for (const auto& [grp, matches] : results) total_played += int(matches.size());
    if (total_played < tournament::NUM_GROUP_MATCHES)
        return Refusal{fmt::format("Groepsfase niet volledig ({}/{} wedstrijden gespeeld).", total_played,
                                   tournament::NUM_GROUP_MATCHES)};

    std::vector<tournament::ThirdPlace> thirds;
    for (const auto& grp : tournament::group_letters()) {
        const auto r = rankings.find(grp);
        if (r == rankings.end() || r->second.size() < 3)
            return Refusal{fmt::format("Stand van groep {} ontbreekt.", grp)};
        // The stored ranking names the third; its record comes from the same table computation.
        const auto scores = results.find(grp);
        const auto table = tournament::calc_standings_full(grp, scores == results.end() ? GroupScores{} : scores->second);
        // Looked up by name, not taken as table[2]: the stored order may differ from the computed
        // one, and the stored one decides.
        const auto row = std::find_if(table.begin(), table.end(), [&](const auto& x) { return x.team == r->second[2]; });
        tournament::ThirdPlace t{grp, r->second[2]};
        // Without a matching row the third still enters, with the record ThirdPlace starts with.
        if (row != table.end()) {
            t.pts = row->pts;
            t.gd = row->gd;
            t.gf = row->gf;
        }
        thirds.push_back(t);
    }
    auto assignment = tournament::allocate_best3(std::move(thirds));
    storage::store_assigned_best3(assignment.picks);
    return assignment;
}

Best3Picks infer_best3_picks(const RankingMap& rankings, const WinnerMap& winners) {
    Best3Picks picks;
    for (const auto& slot : tournament::best3_slots()) {
        const auto winner = winners.find(slot.id);
        const auto* match = tournament::r32_match(slot.id);
        if (winner == winners.end() || !match) continue;
        const auto first = tournament::_resolve_src(match->src1, rankings);
        const auto eligible = tournament::get_best3_options(slot.letters, rankings);
        const bool third_won = std::find(eligible.begin(), eligible.end(), winner->second) != eligible.end();
        // If the group winner went through, its opponent stays unknown and the slot gets no pick;
        // only a win by the third reveals it.
        if (winner->second != first && third_won) picks[slot.id] = winner->second;
    }
    return picks;
}

void infer_missing_best3() {
    storage::write_transaction([](storage::Db& db) {
        // Even one stored pick ends it here: a partial set is not topped up.
        if (!storage::read_best3(db, storage::BEST3_PICKS).empty()) return;
        const auto picks = infer_best3_picks(storage::get_group_results(db), storage::ko_results_winners(db));
        if (!picks.empty()) storage::write_best3(db, storage::BEST3_PICKS, picks);
    });
}

}  // namespace kp::scoring
