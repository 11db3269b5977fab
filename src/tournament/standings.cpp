// Group tables, bracket source resolution, best-third candidates and allocation, and the
// knock-out lookup of the real bracket. Pure computations over the fixed tournament tables.
#include "tournament/standings.hpp"

#include <algorithm>
#include <string_view>

#include "tournament/tournament.hpp"
#include "util/text.hpp"

namespace kp::tournament {

namespace {

// A whole positive number written with decimal digits only; absent otherwise.
std::optional<size_t> parse_position(std::string_view s) {
    // Four digits at most keep the value under 10000, so the sum below cannot overflow. "0" does
    // pass as 0; _resolve_src() turns it down.
    if (s.empty() || s.size() > 4) return std::nullopt;
    size_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + static_cast<size_t>(c - '0');
    }
    return v;
}

}  // namespace

// Starts with a row per team, adds up the matches that have a full score, then sorts. Teams that
// have not played stay in the table, so the result has four rows at any stage of the group.
std::vector<StandingRow> rank_group(const std::array<std::string, 4>& teams, const std::array<Pair, 6>& matches,
                                    const GroupScores& scores) {
    std::vector<StandingRow> rows;
    rows.reserve(4);
    for (const auto& team : teams) rows.push_back(StandingRow{team});
    auto row_of = [&rows](const std::string& team) -> StandingRow* {
        // The returned pointer stays valid because rows no longer grows once the four teams are
        // in.
        for (auto& r : rows)
            if (r.team == team) return &r;
        return nullptr;
    };

    for (int idx = 0; idx < MATCHES_PER_GROUP; ++idx) {
        const auto sc = scores.find(idx);
        // A score with one goal missing counts as not played.
        if (sc == scores.end() || !sc->second.complete()) continue;
        const int hg = *sc->second.home;
        const int ag = *sc->second.away;
        StandingRow* h = row_of(matches[static_cast<size_t>(idx)].home);
        StandingRow* a = row_of(matches[static_cast<size_t>(idx)].away);
        if (h == nullptr || a == nullptr) continue;  // a pairing of a team outside the four
        h->gespeeld += 1;
        a->gespeeld += 1;
        h->gf += hg;
        h->ga += ag;
        a->gf += ag;
        a->ga += hg;
        // A 2-1 gives the home row 3 points and a w and the away row a v; a 1-1 gives both rows 1
        // point and a g.
        if (hg > ag) {
            h->pts += 3;
            h->w += 1;
            a->v += 1;
        } else if (hg < ag) {
            a->pts += 3;
            a->w += 1;
            h->v += 1;
        } else {
            h->pts += 1;
            a->pts += 1;
            h->g += 1;
            a->g += 1;
        }
    }
    // Has to come after the last match and before the sort, which compares gd.
    for (auto& r : rows) r.gd = r.gf - r.ga;

    // Points first, then goal difference, then goals scored: with 4 points each, +2 ranks above +1
    // whatever the goals. The name decides last, so teams with different names never tie and the
    // order does not depend on the input.
    std::sort(rows.begin(), rows.end(), [](const StandingRow& x, const StandingRow& y) {
        if (x.pts != y.pts) return x.pts > y.pts;
        if (x.gd != y.gd) return x.gd > y.gd;
        if (x.gf != y.gf) return x.gf > y.gf;
        return x.team < y.team;  // std::string compares by unsigned byte (character code)
    });
    return rows;
}

std::vector<StandingRow> calc_standings_full(const std::string& grp, const GroupScores& scores) {
    const auto teams_it = GROUPS.find(grp);
    const auto matches_it = GROUP_MATCHES.find(grp);
    // An unknown group gives an empty table, and through calc_standings() an empty ranking,
    // instead of an error.
    if (teams_it == GROUPS.end() || matches_it == GROUP_MATCHES.end()) return {};
    return rank_group(teams_it->second, matches_it->second, scores);
}

Ranking calc_standings(const std::string& grp, const GroupScores& scores) {
    Ranking out;
    for (auto& r : calc_standings_full(grp, scores)) out.push_back(std::move(r.team));
    return out;
}

// Turns a code such as "grp:A:2" into the team at position 2 of group A, which is index 1 of its
// ranking. Any other form, "best3:" included, gives no team, as does a group without a ranking or
// a position past its end.
std::optional<std::string> _resolve_src(const std::string& code, const RankingMap& rankings) {
    constexpr std::string_view prefix = "grp:";
    if (!text::starts_with(code, prefix)) return std::nullopt;
    const std::string_view rest = std::string_view(code).substr(prefix.size());
    const size_t colon = rest.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    const std::string grp(rest.substr(0, colon));
    const auto pos = parse_position(rest.substr(colon + 1));
    if (!pos || *pos < 1) return std::nullopt;
    const auto it = rankings.find(grp);
    if (it == rankings.end() || *pos > it->second.size()) return std::nullopt;
    return it->second[*pos - 1];
}

// Candidates come in the order of letters. A group without a ranking of at least three teams is
// skipped, so the list can be shorter than letters, or empty.
std::vector<std::string> get_best3_options(const std::string& letters, const RankingMap& rankings) {
    std::vector<std::string> out;
    for (char c : letters) {
        const auto it = rankings.find(std::string(1, c));
        if (it == rankings.end() || it->second.size() < 3) continue;
        const std::string& third = it->second[2];
        if (!third.empty()) out.push_back(third);
    }
    return out;
}

// Gives the two teams of a match in slot order, with "" for a side that is not known yet. Later
// rounds look up the winners of their two source matches, so a caller that fills winners as it
// goes has to handle those source matches first.
std::pair<std::string, std::string> bracket_teams(int mid, const RankingMap& rankings, const Best3Picks& choices,
                                                  const WinnerMap& winners) {
    auto lookup = [](const auto& map, int key) -> std::string {
        const auto it = map.find(key);
        return it == map.end() ? "" : it->second;
    };
    if (const auto* m = r32_match(mid)) {
        const std::string t1 = _resolve_src(m->src1, rankings).value_or("");
        // The choice is stored under the number of the match itself, not under the text after
        // "best3:".
        if (text::starts_with(m->src2, "best3:")) return {t1, lookup(choices, mid)};
        return {t1, _resolve_src(m->src2, rankings).value_or("")};
    }
    if (const auto m = ko_match(mid)) return {lookup(winners, m->src1), lookup(winners, m->src2)};
    return {"", ""};
}

// Lists the matches whose two teams are both known, from the round of 32 to the final. Without
// picks, the matches that take a best third are left out, while the others still appear.
std::vector<KoPairing> ko_pairings(const RankingMap& actual, const std::optional<Best3Picks>& picks,
                                   const WinnerMap& winners) {
    std::vector<KoPairing> out;
    auto add = [&out](const std::optional<std::string>& t1, const std::optional<std::string>& t2, int mid) {
        // An absent team and an empty name both mean unknown here.
        if (!t1 || !t2 || t1->empty() || t2->empty()) return;
        out.push_back({*t1, *t2, mid});
    };

    for (const auto& m : R32) {
        const std::optional<std::string> t1 = _resolve_src(m.src1, actual);
        std::optional<std::string> t2;
        if (text::starts_with(m.src2, "best3:")) {
            if (picks) {
                const auto it = picks->find(m.id);
                if (it != picks->end()) t2 = it->second;
            }
        } else {
            t2 = _resolve_src(m.src2, actual);
        }
        add(t1, t2, m.id);
    }

    auto winner_of = [&winners](int mid) -> std::optional<std::string> {
        const auto it = winners.find(mid);
        if (it == winners.end()) return std::nullopt;
        return it->second;
    };
    auto add_round = [&](const auto& round) {
        for (const KoMatch& m : round) add(winner_of(m.src1), winner_of(m.src2), m.id);
    };
    add_round(R16);
    add_round(QF);
    add_round(SF);
    // The final is a single match and not a table like the other rounds, so it is added directly.
    add(winner_of(FINAL.src1), winner_of(FINAL.src2), FINAL.id);
    return out;
}

std::map<std::pair<std::string, std::string>, int> _build_ko_lookup(
    const RankingMap& actual, const std::optional<Best3Picks>& picks, const WinnerMap& winners) {
    std::map<std::pair<std::string, std::string>, int> lookup;
    for (const auto& p : ko_pairings(actual, picks, winners)) {
        // Stored in both directions, so a lookup finds the match whichever team is named first. If
        // a pair occurred twice, the later round would overwrite the earlier one.
        lookup[{p.first, p.second}] = p.mid;
        lookup[{p.second, p.first}] = p.mid;
    }
    return lookup;
}

// Ranks the third-placed teams, keeps eight at most and hands them out greedily in two passes,
// without revising an earlier choice. Say the best two thirds are from A and B, the first slot
// allows "AB" and the second only "A": the first slot takes A, the second finds nobody, and the
// second pass gives it B although its letters do not allow that.
Best3Assignment allocate_best3(std::vector<ThirdPlace> thirds) {
    std::stable_sort(thirds.begin(), thirds.end(), [](const ThirdPlace& x, const ThirdPlace& y) {
        if (x.pts != y.pts) return x.pts > y.pts;
        if (x.gd != y.gd) return x.gd > y.gd;
        if (x.gf != y.gf) return x.gf > y.gf;
        // The group decides between equal records, so the outcome does not depend on the order of
        // the input.
        return x.grp < y.grp;
    });
    if (thirds.size() > 8) thirds.resize(8);

    Best3Assignment out;
    // Runs parallel to thirds by index, so thirds must not be reordered or shortened from here on.
    std::vector<bool> given(thirds.size(), false);
    const auto& slots = best3_slots();

    // First pass: each slot in R32 order takes the best not-yet-given third of an allowed group.
    for (const auto& slot : slots) {
        for (size_t i = 0; i < thirds.size(); ++i) {
            if (given[i]) continue;
            // The letters are searched for a single character, so a group name of another length
            // matches no slot in this pass; the second pass can still place that team.
            if (thirds[i].grp.size() == 1 && slot.letters.find(thirds[i].grp[0]) != std::string::npos) {
                out.picks[slot.id] = thirds[i].team;
                given[i] = true;
                break;
            }
        }
    }
    // Second pass: open slots, in slot order, take the best not-yet-given third of any group.
    if (out.picks.size() < slots.size()) {
        for (const auto& slot : slots) {
            if (out.picks.count(slot.id)) continue;
            for (size_t i = 0; i < thirds.size(); ++i) {
                if (given[i]) continue;
                out.picks[slot.id] = thirds[i].team;
                given[i] = true;
                break;
            }
        }
    }
    // Moved last, because both passes read from thirds. The list keeps its ranked order, whichever
    // slot each team got.
    out.best = std::move(thirds);
    return out;
}

}  // namespace kp::tournament
