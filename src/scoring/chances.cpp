// The simulation precomputes, once per computation, what every possible outcome of every open
// item is worth to every participant (through the same points functions the leaderboard uses),
// so that a simulated tournament costs a few table lookups per participant and no string work
// beyond the group tables and the bracket. Tournaments are played in fixed chunks, each with its
// own generator seeded from the results' seed and its number, so the figures do not depend on
// how many threads share the chunks.
#include "scoring/chances.hpp"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <unordered_map>

#include "storage/participants.hpp"
#include "storage/predictions.hpp"
#include "storage/settings.hpp"
#include "tournament/standings.hpp"
#include "tournament/tournament.hpp"
#include "util/workers.hpp"

namespace kp::scoring {

namespace {

using tournament::MATCHES_PER_GROUP;
using tournament::NUM_GROUPS;
using tournament::NUM_KO_MATCHES;
using tournament::Rng;

constexpr int TEAMS = NUM_GROUPS * 4;
constexpr int NO_TEAM = -1;
constexpr int UNDECIDED = -2;  // a knock-out match without a real result
// A participant's standing as one number: points × 128 + exact scores. Exact scores are at most
// 72, so comparing keys compares points first and exact scores second, as the leaderboard does.
constexpr long long EXACT_SCALE = 128;
constexpr int CHUNKS = 64;

// Teams by index: group number × 4 + place in the draw.
const std::string& team_name(int t) {
    static const std::array<std::string, TEAMS> names = [] {
        std::array<std::string, TEAMS> out;
        for (int i = 0; i < TEAMS; ++i) out[size_t(i)] = tournament::GROUPS.at(tournament::group_letters()[size_t(i / 4)])[size_t(i % 4)];
        return out;
    }();
    return names[size_t(t)];
}

int team_index(std::string_view name) {
    static const std::unordered_map<std::string, int> index = [] {
        std::unordered_map<std::string, int> out;
        for (int t = 0; t < TEAMS; ++t) out.emplace(team_name(t), t);
        return out;
    }();
    const auto it = index.find(std::string(name));
    return it == index.end() ? NO_TEAM : it->second;
}

MatchOutcome outcome_of(const Score& s) { return *s.home > *s.away ? HOME_WIN : *s.home == *s.away ? DRAW : AWAY_WIN; }

// Where a knock-out match's two teams come from, read off bracket_teams once with placeholder
// rankings, choices and winners, so the bracket's rules stay in one place.
struct Source {
    enum Kind { GROUP_POSITION, BEST_THIRD, WINNER } kind;
    int a = 0, b = 0;  // group and position; best-third slot; position of the source match in ko_match_ids()
};
struct BracketPlan {
    std::array<int, NUM_KO_MATCHES> mid{};
    std::array<std::array<Source, 2>, NUM_KO_MATCHES> source{};
    std::vector<int> best3_slot_ids;  // slot number -> match id
    int final_pos = 0;
};

const BracketPlan& bracket_plan() {
    static const BracketPlan plan = [] {
        BracketPlan p;
        RankingMap rankings;
        for (int g = 0; g < NUM_GROUPS; ++g)
            for (int pos = 0; pos < 4; ++pos)
                rankings[tournament::group_letters()[size_t(g)]].push_back("g" + std::to_string(g * 4 + pos));
        Best3Picks choices;
        for (const auto& s : tournament::best3_slots()) {
            choices[s.id] = "b" + std::to_string(p.best3_slot_ids.size());
            p.best3_slot_ids.push_back(s.id);
        }
        const auto& ids = tournament::ko_match_ids();
        WinnerMap winners;
        for (size_t k = 0; k < ids.size(); ++k) winners[ids[k]] = "w" + std::to_string(k);
        const auto parse = [](const std::string& code) {
            const int n = std::stoi(code.substr(1));
            if (code[0] == 'g') return Source{Source::GROUP_POSITION, n / 4, n % 4};
            if (code[0] == 'b') return Source{Source::BEST_THIRD, n, 0};
            return Source{Source::WINNER, n, 0};
        };
        for (size_t k = 0; k < ids.size(); ++k) {
            p.mid[k] = ids[k];
            const auto [t1, t2] = tournament::bracket_teams(ids[k], rankings, choices, winners);
            p.source[k] = {parse(t1), parse(t2)};
            if (ids[k] == tournament::FINAL_ID) p.final_pos = int(k);
        }
        return p;
    }();
    return plan;
}

// The 24 orders of a group's four teams; a ranking's code is 64 p1 + 16 p2 + 4 p3 + p4 of the
// teams' places in the draw.
struct Orders {
    std::vector<std::array<int, 4>> list;
    std::array<int, 256> index_of_code{};
    Orders() {
        std::array<int, 4> o{0, 1, 2, 3};
        do {
            index_of_code[size_t(o[0] * 64 + o[1] * 16 + o[2] * 4 + o[3])] = int(list.size());
            list.push_back(o);
        } while (std::next_permutation(o.begin(), o.end()));
    }
};
const Orders& orders() {
    static const Orders o;
    return o;
}

struct GroupState {
    std::array<int, 4> rank{};  // team index by position
    tournament::ThirdPlace third;
};

// Ranks a group from its scores with the tournament's table, in team indices.
GroupState rank_group(int g, const std::array<std::optional<Score>, MATCHES_PER_GROUP>& scores) {
    const std::string& grp = tournament::group_letters()[size_t(g)];
    GroupScores played;
    for (int i = 0; i < MATCHES_PER_GROUP; ++i)
        if (scores[size_t(i)]) played.emplace(i, *scores[size_t(i)]);
    const auto table = tournament::calc_standings_full(grp, played);
    GroupState s;
    for (size_t pos = 0; pos < 4; ++pos)
        for (int k = 0; k < 4; ++k)
            if (table[pos].team == team_name(g * 4 + k)) s.rank[pos] = g * 4 + k;
    s.third = {grp, table[2].team, table[2].pts, table[2].gd, table[2].gf};
    return s;
}

// A group whose six results are all in: its stored ranking (as the real bracket and scoring
// read it), the third's record from the table, as auto_assign_best3 reads it.
GroupState fixed_group(int g, const std::array<std::optional<Score>, MATCHES_PER_GROUP>& scores, const RankingMap& stored) {
    GroupState s = rank_group(g, scores);
    const std::string& grp = tournament::group_letters()[size_t(g)];
    const auto it = stored.find(grp);
    if (it == stored.end() || it->second.size() != 4) return s;
    std::array<int, 4> rank{};
    for (size_t pos = 0; pos < 4; ++pos) rank[pos] = team_index(it->second[pos]);
    if (std::any_of(rank.begin(), rank.end(), [&](int t) { return t == NO_TEAM || t / 4 != g; })) return s;
    GroupScores played;
    for (int i = 0; i < MATCHES_PER_GROUP; ++i) played.emplace(i, *scores[size_t(i)]);
    for (const auto& row : tournament::calc_standings_full(grp, played))
        if (row.team == it->second[2]) s.third = {grp, row.team, row.pts, row.gd, row.gf};
    s.rank = rank;
    return s;
}

// What each outcome of each open item is worth to each contestant, as keys (see EXACT_SCALE).
struct Plan {
    size_t contestants = 0;
    ScoreModel model;
    int side = 0;  // goals a side can have: 0 .. side - 1
    std::vector<long long> base;
    std::vector<int> tie_rank;  // place among equal keys: the leaderboard's name and id order

    std::array<std::array<std::optional<Score>, MATCHES_PER_GROUP>, NUM_GROUPS> real{};
    struct Open {
        int g, idx;
    };
    std::vector<Open> open;
    std::vector<long long> match_keys;  // [open][outcome][contestant]
    std::array<bool, NUM_GROUPS> simulated_group{};
    std::array<GroupState, NUM_GROUPS> fixed_groups{};
    std::vector<long long> position_keys;  // [group][order][contestant], groups still open only
    std::optional<std::array<int, 8>> fixed_best3;

    std::array<int, NUM_KO_MATCHES> real_winner{};  // by position in ko_match_ids(); UNDECIDED without a result
    // Contestants who predicted team t as winner of the match at position k, with their key.
    std::array<std::array<std::vector<std::pair<int, long long>>, TEAMS>, NUM_KO_MATCHES> ko_hits;
    // Contestants whose champion is team t, and the finalist bonus when t loses the final.
    std::array<std::vector<int>, TEAMS> champions;
    std::array<long long, TEAMS> bonus_key{};
    bool final_open = false;

    size_t outcomes() const { return size_t(side * side); }
    const long long* match_row(size_t open_k, int outcome) const {
        return &match_keys[(open_k * outcomes() + size_t(outcome)) * contestants];
    }
    const long long* position_row(int g, int order) const {
        return &position_keys[(size_t(g) * 24 + size_t(order)) * contestants];
    }
};

Plan make_plan(const ChanceInputs& in, const ScoreModel& model) {
    Plan p;
    const auto& pool = in.pool;
    const auto& pts = in.actual.pts;
    p.contestants = pool.size();
    p.model = model;
    p.side = model.max_goals + 1;
    for (const auto& c : pool) p.base.push_back(c.score * EXACT_SCALE + c.exact);
    {
        std::vector<LeaderboardEntry> names;
        for (const auto& c : pool) names.push_back(LeaderboardEntry{c.id, c.name});
        std::vector<size_t> order(pool.size());
        for (size_t i = 0; i < order.size(); ++i) order[i] = i;
        std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return ranks_before(names[a], names[b]); });
        p.tie_rank.resize(pool.size());
        for (size_t i = 0; i < order.size(); ++i) p.tie_rank[order[i]] = int(i);
    }

    // Group matches: every outcome's points and exact score for every prediction.
    for (const auto& [grp, matches] : in.actual.results)
        if (const auto g = tournament::group_index(grp))
            for (const auto& [idx, s] : matches)
                if (idx >= 0 && idx < MATCHES_PER_GROUP) p.real[size_t(*g)][size_t(idx)] = s;
    for (int g = 0; g < NUM_GROUPS; ++g)
        for (int i = 0; i < MATCHES_PER_GROUP; ++i)
            if (!p.real[size_t(g)][size_t(i)]) p.open.push_back({g, i});
    p.match_keys.assign(p.open.size() * p.outcomes() * p.contestants, 0);
    for (size_t k = 0; k < p.open.size(); ++k) {
        const std::string& grp = tournament::group_letters()[size_t(p.open[k].g)];
        for (size_t c = 0; c < pool.size(); ++c) {
            const auto own = pool[c].preds.matches.find(grp);
            if (own == pool[c].preds.matches.end()) continue;
            const auto pred = own->second.find(p.open[k].idx);
            if (pred == own->second.end()) continue;
            for (int h = 0; h < p.side; ++h)
                for (int a = 0; a < p.side; ++a) {
                    const Score result{h, a};
                    const long long exact = match_outcome(pred->second, result) == Outcome::Exact;
                    p.match_keys[(k * p.outcomes() + size_t(h * p.side + a)) * p.contestants + c] =
                        match_points(pred->second, result, pts) * EXACT_SCALE + exact;
                }
        }
    }

    // Group positions: groups complete in reality keep their stored ranking; the others are
    // ranked in every tournament, worth what each of the 24 orders gives each ranking prediction.
    for (const auto& o : p.open) p.simulated_group[size_t(o.g)] = true;
    p.position_keys.assign(size_t(NUM_GROUPS) * 24 * p.contestants, 0);
    for (int g = 0; g < NUM_GROUPS; ++g) {
        const std::string& grp = tournament::group_letters()[size_t(g)];
        if (!p.simulated_group[size_t(g)]) {
            p.fixed_groups[size_t(g)] = fixed_group(g, p.real[size_t(g)], in.actual.rankings);
            continue;
        }
        const auto& list = orders().list;
        for (size_t o = 0; o < list.size(); ++o)
            for (size_t c = 0; c < pool.size(); ++c) {
                const auto own = pool[c].preds.rankings.find(grp);
                if (own == pool[c].preds.rankings.end()) continue;
                long long sum = 0;
                for (size_t pos = 0; pos < 4 && pos < own->second.size(); ++pos)
                    sum += position_points(int(pos), own->second[pos], team_name(g * 4 + list[o][pos]), pts);
                p.position_keys[(size_t(g) * 24 + o) * p.contestants + c] = sum * EXACT_SCALE;
            }
    }

    // The real best thirds once the group stage is over and all eight are stored.
    if (p.open.empty()) {
        const auto& slots = bracket_plan().best3_slot_ids;
        std::array<int, 8> fixed{};
        bool whole = slots.size() == fixed.size();
        for (size_t s = 0; whole && s < slots.size(); ++s) {
            const auto it = in.best3.find(slots[s]);
            fixed[s] = it == in.best3.end() ? NO_TEAM : team_index(it->second);
            whole = fixed[s] != NO_TEAM;
        }
        if (whole) p.fixed_best3 = fixed;
    }

    // Knock-out matches without a real winner: who gains what when team t goes through.
    const auto& plan = bracket_plan();
    for (size_t k = 0; k < size_t(NUM_KO_MATCHES); ++k) {
        const auto real = in.actual.winners.find(plan.mid[k]);
        p.real_winner[k] = real == in.actual.winners.end() ? UNDECIDED : team_index(real->second);
    }
    const auto is_open = [&](size_t k) { return p.real_winner[k] == UNDECIDED; };
    for (size_t c = 0; c < pool.size(); ++c)
        for (const auto& [mid, winner] : pool[c].preds.winners) {
            const int t = team_index(winner);
            if (t == NO_TEAM) continue;
            for (size_t k = 0; k < size_t(NUM_KO_MATCHES); ++k) {
                if (plan.mid[k] != mid || !is_open(k)) continue;
                const long long key = ko_points(mid, winner, team_name(t), pts) * EXACT_SCALE;
                if (key) p.ko_hits[k][size_t(t)].emplace_back(int(c), key);
            }
        }
    p.final_open = is_open(size_t(plan.final_pos));
    if (p.final_open) {
        for (size_t c = 0; c < pool.size(); ++c) {
            const auto champion = pool[c].preds.winners.find(tournament::FINAL_ID);
            if (champion == pool[c].preds.winners.end()) continue;
            const int t = team_index(champion->second);
            if (t != NO_TEAM) p.champions[size_t(t)].push_back(int(c));
        }
        for (int t = 0; t < TEAMS; ++t) {
            // The bonus as finalist_bonus gives it to a champion pick that lost the final.
            const std::string& other = team_name((t + 1) % TEAMS);
            const WinnerMap lost{{tournament::SF[0].id, team_name(t)}, {tournament::SF[1].id, other}, {tournament::FINAL_ID, other}};
            p.bonus_key[size_t(t)] = finalist_bonus(team_name(t), lost, pts) * EXACT_SCALE;
        }
    }
    return p;
}

// One simulated tournament.
struct Tournament {
    std::vector<long long> key;          // per contestant
    std::vector<int> drawn;              // outcome code per open match
    std::array<GroupState, NUM_GROUPS> groups;
    std::array<std::array<std::optional<Score>, MATCHES_PER_GROUP>, NUM_GROUPS> scores;
    std::array<int, 8> best3{};
    std::array<int, NUM_KO_MATCHES> winner{};
};

void play(const Plan& p, Rng& rng, Tournament& t) {
    t.scores = p.real;
    t.drawn.resize(p.open.size());
    for (size_t k = 0; k < p.open.size(); ++k) {
        const Score s = p.model.draw(rng);
        if (!s.complete() || *s.home < 0 || *s.away < 0 || *s.home >= p.side || *s.away >= p.side)
            throw std::logic_error("score model drew a score outside its range");
        t.drawn[k] = *s.home * p.side + *s.away;
        t.scores[size_t(p.open[k].g)][size_t(p.open[k].idx)] = s;
    }
    for (int g = 0; g < NUM_GROUPS; ++g)
        t.groups[size_t(g)] = p.simulated_group[size_t(g)] ? rank_group(g, t.scores[size_t(g)]) : p.fixed_groups[size_t(g)];

    if (p.fixed_best3) {
        t.best3 = *p.fixed_best3;
    } else {
        std::vector<tournament::ThirdPlace> thirds;
        thirds.reserve(NUM_GROUPS);
        for (const auto& g : t.groups) thirds.push_back(g.third);
        const auto picks = tournament::allocate_best3(std::move(thirds)).picks;
        const auto& slots = bracket_plan().best3_slot_ids;
        for (size_t s = 0; s < slots.size(); ++s) {
            const auto it = picks.find(slots[s]);
            t.best3[s] = NO_TEAM;
            if (it != picks.end())
                for (const auto& g : t.groups)
                    if (team_name(g.rank[2]) == it->second) t.best3[s] = g.rank[2];
        }
    }

    const auto& plan = bracket_plan();
    const auto team_of = [&](const Source& s) {
        switch (s.kind) {
            case Source::GROUP_POSITION: return t.groups[size_t(s.a)].rank[size_t(s.b)];
            case Source::BEST_THIRD: return t.best3[size_t(s.a)];
            case Source::WINNER: return t.winner[size_t(s.a)];
        }
        return NO_TEAM;
    };
    for (size_t k = 0; k < size_t(NUM_KO_MATCHES); ++k) {
        if (p.real_winner[k] != UNDECIDED) {
            t.winner[k] = p.real_winner[k];
            continue;
        }
        const int t1 = team_of(plan.source[k][0]), t2 = team_of(plan.source[k][1]);
        if (t1 == NO_TEAM || t2 == NO_TEAM) {
            t.winner[k] = NO_TEAM;
            continue;
        }
        const std::string& name1 = team_name(t1);
        t.winner[k] = tournament::sim_ko_match(name1, team_name(t2), rng).winner == name1 ? t1 : t2;
    }

    // Each contestant's key: today's, plus what the drawn outcomes are worth to them.
    t.key = p.base;
    long long* key = t.key.data();
    const size_t n = p.contestants;
    for (size_t k = 0; k < p.open.size(); ++k) {
        const long long* row = p.match_row(k, t.drawn[k]);
        for (size_t c = 0; c < n; ++c) key[c] += row[c];
    }
    const auto& codes = orders().index_of_code;
    for (int g = 0; g < NUM_GROUPS; ++g) {
        if (!p.simulated_group[size_t(g)]) continue;
        const auto& r = t.groups[size_t(g)].rank;
        const long long* row = p.position_row(g, codes[size_t((r[0] % 4) * 64 + (r[1] % 4) * 16 + (r[2] % 4) * 4 + r[3] % 4)]);
        for (size_t c = 0; c < n; ++c) key[c] += row[c];
    }
    for (size_t k = 0; k < size_t(NUM_KO_MATCHES); ++k) {
        if (p.real_winner[k] != UNDECIDED || t.winner[k] == NO_TEAM) continue;
        for (const auto& [c, gain] : p.ko_hits[k][size_t(t.winner[k])]) key[c] += gain;
    }
    if (p.final_open && t.winner[size_t(plan.final_pos)] != NO_TEAM) {
        const auto& fin = plan.source[size_t(plan.final_pos)];
        const int a = team_of(fin[0]), b = team_of(fin[1]);
        const int loser = t.winner[size_t(plan.final_pos)] == a ? b : a;
        for (int c : p.champions[size_t(loser)]) key[c] += p.bonus_key[size_t(loser)];
    }
}

bool before(const Plan& p, const Tournament& t, size_t a, size_t b) {
    if (t.key[a] != t.key[b]) return t.key[a] > t.key[b];
    return p.tie_rank[a] < p.tie_rank[b];
}

// The first `places` contestants of a tournament, best first.
void leaders(const Plan& p, const Tournament& t, size_t places, std::vector<size_t>& out) {
    out.clear();
    for (size_t c = 0; c < p.contestants; ++c) {
        if (out.size() == places && !before(p, t, c, out.back())) continue;
        if (out.size() == places) out.pop_back();
        auto at = out.end();
        while (at != out.begin() && before(p, t, c, *(at - 1))) --at;
        out.insert(at, c);
    }
}

Rng chunk_rng(uint64_t seed, int chunk) {
    std::seed_seq seq{uint32_t(seed), uint32_t(seed >> 32), uint32_t(chunk)};
    return Rng(seq);
}

// Open matches of the first match day that has one.
std::pair<std::string, std::vector<size_t>> next_day(const Plan& p) {
    for (const auto& [day, matches] : tournament::schedule_by_date()) {
        std::vector<size_t> open;
        for (const auto& m : matches) {
            const int g = *tournament::group_index(m.grp);
            for (size_t k = 0; k < p.open.size(); ++k)
                if (p.open[k].g == g && p.open[k].idx == m.idx) open.push_back(k);
        }
        if (!open.empty()) return {day, open};
    }
    return {};
}

}  // namespace

std::optional<size_t> Chances::index_of(long long pid) const {
    const auto it = by_id.find(pid);
    if (it == by_id.end()) return std::nullopt;
    return it->second;
}

Chances simulate_chances(const ChanceInputs& in, const ChanceOptions& options, uint64_t seed) {
    Chances out;
    out.prize_places = std::min<int>(in.prize_places, int(in.pool.size()));
    for (const auto& c : in.pool) {
        out.by_id.emplace(c.id, out.rows.size());
        out.rows.push_back({c.id, 0, 0});
    }
    out.started = !in.actual.results.empty() || !in.actual.winners.empty();
    if (!out.started || in.pool.empty() || options.tournaments <= 0) return out;

    const Plan p = make_plan(in, options.model);
    const auto [day, next] = next_day(p);
    out.next_day = day;
    const size_t n = p.contestants;
    // With every result in, all tournaments are the same one: play it once and count it for all.
    const bool decided = p.open.empty() && std::none_of(p.real_winner.begin(), p.real_winner.end(),
                                                        [](int w) { return w == UNDECIDED; });
    const int runs = decided ? 1 : options.tournaments;
    const int chunks = std::min(CHUNKS, runs);

    struct Tally {
        std::vector<int> firsts, prizes;
        std::vector<std::array<int, OUTCOME_COUNT>> split;  // per next-day match
        std::vector<int> split_firsts;                       // [match][outcome][contestant]
    };
    std::vector<Tally> tallies(static_cast<size_t>(chunks));
    const auto run_chunk = [&](size_t chunk) {
        Tally& tally = tallies[chunk];
        tally.firsts.assign(n, 0);
        tally.prizes.assign(n, 0);
        tally.split.assign(next.size(), {});
        tally.split_firsts.assign(next.size() * OUTCOME_COUNT * n, 0);
        Rng rng = chunk_rng(seed, int(chunk));
        Tournament t;
        std::vector<size_t> top;
        const size_t places = std::max<size_t>(1, size_t(out.prize_places));
        const int from = int(chunk) * runs / chunks, to = (int(chunk) + 1) * runs / chunks;
        for (int i = from; i < to; ++i) {
            play(p, rng, t);
            leaders(p, t, places, top);
            ++tally.firsts[top[0]];
            if (out.prize_places > 0)
                for (size_t c : top) ++tally.prizes[c];
            for (size_t m = 0; m < next.size(); ++m) {
                const auto& s = *t.scores[size_t(p.open[next[m]].g)][size_t(p.open[next[m]].idx)];
                const int o = outcome_of(s);
                ++tally.split[m][size_t(o)];
                ++tally.split_firsts[(m * OUTCOME_COUNT + size_t(o)) * n + top[0]];
            }
        }
    };
    if (options.workers) options.workers->run(size_t(chunks), run_chunk);
    else for (size_t c = 0; c < size_t(chunks); ++c) run_chunk(c);

    out.tournaments = options.tournaments;
    for (const auto& m : next) {
        ConditionedMatch cm;
        cm.grp = tournament::group_letters()[size_t(p.open[m].g)];
        cm.idx = p.open[m].idx;
        for (auto& f : cm.firsts) f.assign(n, 0);
        out.next.push_back(std::move(cm));
    }
    for (const auto& tally : tallies)
        for (size_t c = 0; c < n; ++c) {
            out.rows[c].firsts += tally.firsts[c];
            out.rows[c].prizes += tally.prizes[c];
            for (size_t m = 0; m < next.size(); ++m)
                for (int o = 0; o < OUTCOME_COUNT; ++o) {
                    if (c == 0) out.next[m].tournaments[o] += tally.split[m][size_t(o)];
                    out.next[m].firsts[o][c] += tally.split_firsts[(m * OUTCOME_COUNT + size_t(o)) * n + c];
                }
        }
    if (decided)
        for (auto& row : out.rows) {
            row.firsts *= options.tournaments;
            row.prizes *= options.tournaments;
        }
    return out;
}

std::vector<Need> needs(const Chances& chances, size_t row) {
    std::vector<Need> out;
    for (const auto& m : chances.next) {
        Need need;
        need.match = &m;
        for (int o = 0; o < OUTCOME_COUNT; ++o) {
            if (m.tournaments[o] < MIN_SPLIT) continue;
            need.chance[size_t(o)] = double(m.firsts[o][row]) / m.tournaments[o];
            if (!need.best || *need.chance[size_t(o)] > *need.chance[size_t(*need.best)]) need.best = MatchOutcome(o);
        }
        out.push_back(need);
    }
    return out;
}

std::vector<PlayedTournament> play_tournaments(const ChanceInputs& in, const ScoreModel& model, uint64_t seed, int count) {
    const Plan p = make_plan(in, model);
    Rng rng = chunk_rng(seed, 0);
    std::vector<PlayedTournament> out;
    Tournament t;
    for (int i = 0; i < count; ++i) {
        play(p, rng, t);
        PlayedTournament played;
        played.outcome.pts = in.actual.pts;
        for (int g = 0; g < NUM_GROUPS; ++g) {
            const std::string& grp = tournament::group_letters()[size_t(g)];
            for (int idx = 0; idx < MATCHES_PER_GROUP; ++idx) played.outcome.results[grp][idx] = *t.scores[size_t(g)][size_t(idx)];
            for (int team : t.groups[size_t(g)].rank) played.outcome.rankings[grp].push_back(team_name(team));
        }
        for (size_t k = 0; k < size_t(NUM_KO_MATCHES); ++k)
            if (t.winner[k] != NO_TEAM) played.outcome.winners[bracket_plan().mid[k]] = team_name(t.winner[k]);
        for (long long key : t.key) {
            played.score.push_back(key / EXACT_SCALE);
            played.exact.push_back(int(key % EXACT_SCALE));
        }
        std::vector<size_t> order;
        leaders(p, t, p.contestants, order);
        played.order = std::move(order);
        out.push_back(std::move(played));
    }
    return out;
}

uint64_t results_seed(const SharedInputs& actual, const Best3Picks& best3) {
    // FNV-1a over a fixed spelling of the results, the same on every machine and build.
    uint64_t h = 14695981039346656037ull;
    const auto add = [&](std::string_view s) {
        for (unsigned char ch : s) {
            h ^= ch;
            h *= 1099511628211ull;
        }
        h ^= 0xff;
        h *= 1099511628211ull;
    };
    for (const auto& [grp, matches] : actual.results)
        for (const auto& [idx, s] : matches)
            add(grp + std::to_string(idx) + ":" + std::to_string(s.home.value_or(-1)) + "-" + std::to_string(s.away.value_or(-1)));
    add("|");
    for (const auto& [mid, winner] : actual.winners) add(std::to_string(mid) + ":" + winner);
    add("|");
    for (const auto& [mid, team] : best3) add(std::to_string(mid) + ":" + team);
    return h;
}

ChanceInputs read_chance_inputs(storage::Db& db) {
    ChanceInputs in;
    in.actual = read_shared_inputs(db);
    in.best3 = storage::read_best3(db, storage::BEST3_PICKS);
    in.prize_places = prize_places(get_prizes(db));
    std::unordered_map<long long, Predictions> preds;
    storage::visit_match_preds(db, [&](const storage::MatchPredRow& row) {
        preds[row.pid].matches[std::string(row.grp)][row.idx] = row.score;
    });
    storage::visit_group_preds(db, [&](const storage::GroupPredRow& row) {
        auto& ranking = preds[row.pid].rankings[std::string(row.grp)];
        for (const auto& pos : row.positions) ranking.emplace_back(pos);
    });
    storage::visit_ko_preds(db, [&](const storage::KoPredRow& row) {
        if (!row.winner.empty()) preds[row.pid].winners[row.mid] = std::string(row.winner);
    });
    for (auto& e : get_leaderboard(db, in.actual)) {
        auto it = preds.find(e.id);
        in.pool.push_back({e.id, e.name, e.score, e.exact, it == preds.end() ? Predictions{} : std::move(it->second)});
    }
    return in;
}

}  // namespace kp::scoring
