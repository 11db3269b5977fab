#include "tournament/simulation.hpp"

#include <algorithm>
#include <set>
#include <vector>

#include "tournament/standings.hpp"
#include "tournament/tournament.hpp"

namespace kp::tournament {

namespace {

// Weights of 0, 1, 2, ... goals for one side.
constexpr int GROUP_GOALS[] = {15, 35, 30, 15, 5};
constexpr int KO_GOALS[] = {20, 40, 30, 10};

// A walk over the weights instead of std::discrete_distribution, which allocates when made and
// keeps state when kept: a simulation of many tournaments draws hundreds of goals each.
template <size_t N>
int goals(Rng& rng, const int (&weights)[N]) {
    int total = 0;
    for (int w : weights) total += w;
    int x = std::uniform_int_distribution<int>(0, total - 1)(rng);
    for (size_t n = 0; n < N; ++n) {
        if (x < weights[n]) return int(n);
        x -= weights[n];
    }
    return int(N) - 1;
}

}  // namespace

Score _sim_score(Rng& rng) {
    const int home = goals(rng, GROUP_GOALS);
    return Score{home, goals(rng, GROUP_GOALS)};
}

ScoresByGroup sim_group_stage(Rng& rng) {
    ScoresByGroup scores;
    for (const auto& grp : group_letters())
        for (int idx = 0; idx < MATCHES_PER_GROUP; ++idx) scores[grp][idx] = _sim_score(rng);
    return scores;
}

RankingMap rankings_of(const ScoresByGroup& scores) {
    RankingMap out;
    for (const auto& [grp, matches] : scores) out[grp] = calc_standings(grp, matches);
    return out;
}

KoRecord sim_ko_match(const std::string& t1, const std::string& t2, Rng& rng) {
    KoRecord r;
    r.h = goals(rng, KO_GOALS);
    r.a = goals(rng, KO_GOALS);
    if (*r.h == *r.a) {
        r.pen = std::bernoulli_distribution(0.5)(rng) ? t1 : t2;
        r.winner = r.pen;
    } else {
        r.winner = *r.h > *r.a ? t1 : t2;
    }
    return r;
}

// Each slot's candidates in a random order, then a depth-first search over the slots. Drawing
// slot by slot alone leaves a later slot with all its candidates taken in about 3 % of the runs;
// the search backs up instead. Eight slots of at most five candidates: a few hundred steps at worst.
Best3Picks draw_best3(const RankingMap& rankings, Rng& rng, const Best3Picks& fixed) {
    struct Open {
        int id;
        std::vector<std::string> options;
    };
    Best3Picks picks;
    std::set<std::string> used;
    std::vector<Open> slots;
    for (const auto& s : best3_slots()) {
        if (const auto f = fixed.find(s.id); f != fixed.end()) {
            picks.insert(*f);
            used.insert(f->second);
            continue;
        }
        auto options = get_best3_options(s.letters, rankings);
        std::shuffle(options.begin(), options.end(), rng);
        slots.push_back({s.id, std::move(options)});
    }
    // allow_open: the second pass, after no full set exists, lets a slot without a free candidate stay open.
    auto assign = [&](auto& self, size_t i, bool allow_open) -> bool {
        if (i == slots.size()) return true;
        bool tried = false;
        for (const auto& team : slots[i].options) {
            if (used.count(team)) continue;
            tried = true;
            used.insert(team);
            picks[slots[i].id] = team;
            if (self(self, i + 1, allow_open)) return true;
            used.erase(team);
            picks.erase(slots[i].id);
        }
        if (slots[i].options.empty() || (allow_open && !tried)) return self(self, i + 1, allow_open);
        return false;
    };
    if (!assign(assign, 0, false)) assign(assign, 0, true);
    return picks;
}

RandomBracket draw_bracket(const RankingMap& rankings, Rng& rng, const Best3Picks& fixed, const KoMap& played) {
    RandomBracket out{draw_best3(rankings, rng, fixed), {}};
    WinnerMap winners;
    for (int mid : ko_match_ids()) {
        if (const auto p = played.find(mid); p != played.end()) {
            if (!p->second.winner.empty()) winners[mid] = p->second.winner;
            continue;
        }
        const auto [t1, t2] = bracket_teams(mid, rankings, out.choices, winners);
        if (t1.empty() || t2.empty()) continue;
        KoRecord r = sim_ko_match(t1, t2, rng);
        winners[mid] = r.winner;
        out.records[mid] = std::move(r);
    }
    return out;
}

}  // namespace kp::tournament
