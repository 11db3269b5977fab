// Group tables from scores, bracket source resolution, best thirds and knock-out pairings.
#pragma once
#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tournament/tournament.hpp"
#include "tournament/types.hpp"

namespace kp::tournament {

struct StandingRow {
    std::string team;
    int pts = 0, gespeeld = 0, w = 0, g = 0, v = 0, gf = 0, ga = 0, gd = 0;
};

// The group rule over any four teams and their six matches in index order; calc_standings and
// calc_standings_full apply it to a group of the tournament.
std::vector<StandingRow> rank_group(const std::array<std::string, 4>& teams, const std::array<Pair, 6>& matches,
                                    const GroupScores& scores);
Ranking calc_standings(const std::string& grp, const GroupScores& scores);
std::vector<StandingRow> calc_standings_full(const std::string& grp, const GroupScores& scores);

// "grp:<letter>:<pos>" over a ranking map; absent for other codes or a group without ranking.
std::optional<std::string> _resolve_src(const std::string& code, const RankingMap& rankings);

// Third-placed teams of the given groups, in letter order, skipping missing groups and empty names.
std::vector<std::string> get_best3_options(const std::string& letters, const RankingMap& rankings);

// The two teams a knock-out match has in a bracket: round of 32 from the rankings and the
// best-third choices, later rounds from the winners of their source matches. Empty when unknown.
std::pair<std::string, std::string> bracket_teams(int mid, const RankingMap& rankings, const Best3Picks& choices,
                                                  const WinnerMap& winners);

// A knock-out match of the real bracket whose two teams are known, as the lookup adds it.
struct KoPairing {
    std::string first, second;
    int mid;
};
// The matches with both teams known, in the order the lookup is built: R32, R16, QF, SF, final.
std::vector<KoPairing> ko_pairings(const RankingMap& actual, const std::optional<Best3Picks>& picks,
                                   const WinnerMap& winners);
// The knock-out lookup of the real bracket: (team, team) -> match id, both orders.
std::map<std::pair<std::string, std::string>, int> _build_ko_lookup(
    const RankingMap& actual, const std::optional<Best3Picks>& picks, const WinnerMap& winners);

// Third-placed team of a group with its record; used by auto_assign_best3.
struct ThirdPlace {
    std::string grp, team;
    int pts = 0, gd = 0, gf = 0;
};

// The pure part of auto_assign_best3: order the twelve thirds and allocate the eight slots.
struct Best3Assignment {
    Best3Picks picks;
    std::vector<ThirdPlace> best;  // the eight best, in rank order
};
Best3Assignment allocate_best3(std::vector<ThirdPlace> thirds);

}  // namespace kp::tournament
