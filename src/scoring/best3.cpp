#include "scoring/best3.hpp"

#include <fmt/format.h>

#include "storage/db.hpp"
#include "storage/settings.hpp"
#include "tournament/tournament.hpp"

namespace kp::scoring {

std::variant<tournament::Best3Assignment, std::string> auto_assign_best3() {
    const RankingMap rankings = storage::get_group_results();
    const ScoresByGroup results = storage::get_match_results();
    if (rankings.size() < size_t(tournament::NUM_GROUPS)) return std::string("Groepsfase is nog niet volledig gespeeld.");
    int total_played = 0;
    for (const auto& [grp, matches] : results) total_played += int(matches.size());
    if (total_played < tournament::NUM_GROUP_MATCHES)
        return fmt::format("Groepsfase niet volledig ({}/72 wedstrijden gespeeld).", total_played);

    std::vector<tournament::ThirdPlace> thirds;
    for (const auto& grp : tournament::group_letters()) {
        const auto r = rankings.find(grp);
        if (r == rankings.end() || r->second.size() < 3) return fmt::format("Stand van groep {} ontbreekt.", grp);
        tournament::ThirdPlace t{grp, r->second[2]};
        const auto& pairs = tournament::GROUP_MATCHES.at(grp);
        const auto scores = results.find(grp);
        int ga = 0;
        if (scores != results.end()) {
            for (const auto& [idx, s] : scores->second) {
                if (!s.complete() || idx < 0 || idx > 5) continue;
                const bool home = pairs[idx].home == t.team, away = pairs[idx].away == t.team;
                if (!home && !away) continue;
                const int for_ = home ? *s.home : *s.away, against = home ? *s.away : *s.home;
                t.gf += for_;
                ga += against;
                t.pts += for_ > against ? 3 : for_ == against ? 1 : 0;
            }
        }
        t.gd = t.gf - ga;
        thirds.push_back(t);
    }
    auto assignment = tournament::allocate_best3(std::move(thirds));
    storage::write_best3("best3_picks", assignment.picks);
    return assignment;
}

}  // namespace kp::scoring
