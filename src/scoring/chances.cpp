// The simulation precomputes, once per computation, what every possible outcome of every open
// item is worth to every kind of prediction of it (through the same points functions the
// leaderboard uses), and gives each participant the number of their kind per item: a simulated
// tournament then costs one small table lookup per open item and participant, and no string work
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

constexpr int TEAMS = CHANCE_TEAMS;
constexpr int UNDECIDED = -2;  // a knock-out match without a real result
// A participant's standing as one number: points × 128 + exact scores. Exact scores are at most
// 72, so comparing keys compares points first and exact scores second, as the leaderboard does.
constexpr long long EXACT_SCALE = 128;
constexpr int CHUNKS = 64;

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

// Contestants sorted into kinds by what they predicted of one item, each kind worth the same for
// every outcome. Kinds are numbered in order of first appearance; kind 0 is the empty prediction.
template <class Key>
class Kinds {
public:
    explicit Kinds(Key none) { index_.emplace(none, uint16_t(0)), keys_.push_back(none); }
    uint16_t of(Key k) {
        const auto [it, fresh] = index_.emplace(k, uint16_t(keys_.size()));
        if (fresh) {
            if (keys_.size() > UINT16_MAX) throw std::length_error("too many kinds of prediction");
            keys_.push_back(k);
        }
        return it->second;
    }
    const std::vector<Key>& keys() const { return keys_; }

private:
    std::unordered_map<Key, uint16_t> index_;
    std::vector<Key> keys_;
};

uint64_t score_key(const PredictedScore& s) { return uint64_t(uint32_t(s.home)) << 32 | uint32_t(s.away); }
uint32_t ranking_key(const int8_t* r) {
    return uint32_t(uint8_t(r[0])) | uint32_t(uint8_t(r[1])) << 8 | uint32_t(uint8_t(r[2])) << 16 | uint32_t(uint8_t(r[3])) << 24;
}

// What each outcome of each open item is worth to each kind of prediction, as keys (see
// EXACT_SCALE), and each contestant's kind per item.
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
    std::array<bool, NUM_GROUPS> simulated_group{};
    std::vector<int> simulated;  // the groups still open, in order
    std::array<GroupState, NUM_GROUPS> fixed_groups{};
    std::optional<std::array<int, 8>> fixed_best3;

    // Items: the open matches, then the open groups. Per item, the worth of each outcome (the
    // drawn score's code, or the order's number) to each kind: [outcome][kind].
    struct Item {
        size_t kinds = 0;
        std::vector<long long> worth;
        const long long* row(int outcome) const { return &worth[size_t(outcome) * kinds]; }
    };
    std::vector<Item> items;
    // What a tournament looks up per contestant: an item, or two whose kinds together are few
    // next to the pool, so that filling their joint row once costs less than the lookups it saves.
    struct Slot {
        size_t a = 0;
        std::optional<size_t> b;  // joint kind: a's kind × b's kinds + b's kind
    };
    std::vector<Slot> slots;
    std::vector<uint16_t> kind;  // [contestant][slot]

    std::array<int, NUM_KO_MATCHES> real_winner{};  // by position in ko_match_ids(); UNDECIDED without a result
    // Contestants who predicted team t as winner of the match at position k, and what it gives.
    std::array<std::array<std::vector<int32_t>, TEAMS>, NUM_KO_MATCHES> ko_hits;
    std::array<long long, NUM_KO_MATCHES> ko_key{};
    // Contestants whose champion is team t, and the finalist bonus when t loses the final.
    std::array<std::vector<int32_t>, TEAMS> champions;
    std::array<long long, TEAMS> bonus_key{};
    bool final_open = false;

    size_t outcomes() const { return size_t(side * side); }
};

Plan make_plan(const ChanceInputs& in, const ScoreModel& model) {
    Plan p;
    const auto& pool = in.pool;
    const auto& pts = in.actual.pts;
    const size_t n = pool.size();
    p.contestants = n;
    p.model = model;
    p.side = model.max_goals + 1;
    for (const auto& c : pool) p.base.push_back(c.score * EXACT_SCALE + c.exact);
    {
        std::vector<LeaderboardEntry> names;
        for (const auto& c : pool) names.push_back(LeaderboardEntry{c.id, c.name});
        std::vector<size_t> order(n);
        for (size_t i = 0; i < order.size(); ++i) order[i] = i;
        std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return ranks_before(names[a], names[b]); });
        p.tie_rank.resize(n);
        for (size_t i = 0; i < order.size(); ++i) p.tie_rank[order[i]] = int(i);
    }

    for (const auto& [grp, matches] : in.actual.results)
        if (const auto g = tournament::group_index(grp))
            for (const auto& [idx, s] : matches)
                if (idx >= 0 && idx < MATCHES_PER_GROUP) p.real[size_t(*g)][size_t(idx)] = s;
    for (int g = 0; g < NUM_GROUPS; ++g)
        for (int i = 0; i < MATCHES_PER_GROUP; ++i)
            if (!p.real[size_t(g)][size_t(i)]) p.open.push_back({g, i});
    for (const auto& o : p.open) p.simulated_group[size_t(o.g)] = true;
    for (int g = 0; g < NUM_GROUPS; ++g) {
        if (p.simulated_group[size_t(g)]) p.simulated.push_back(g);
        else p.fixed_groups[size_t(g)] = fixed_group(g, p.real[size_t(g)], in.actual.rankings);
    }
    const size_t items = p.open.size() + p.simulated.size();
    p.items.resize(items);
    std::vector<uint16_t> kind(n * items, 0);  // [contestant][item]

    // Group matches: every outcome's points and exact score for every kind of predicted score.
    for (size_t k = 0; k < p.open.size(); ++k) {
        Kinds<uint64_t> kinds(score_key(PredictedScore{}));
        const size_t slot = size_t(p.open[k].g * MATCHES_PER_GROUP + p.open[k].idx);
        for (size_t c = 0; c < n; ++c) kind[c * items + k] = kinds.of(score_key(in.scores_of(c)[slot]));
        auto& item = p.items[k];
        item.kinds = kinds.keys().size();
        item.worth.assign(p.outcomes() * item.kinds, 0);
        for (size_t kd = 1; kd < item.kinds; ++kd) {
            const Score pred = PredictedScore{int32_t(kinds.keys()[kd] >> 32), int32_t(uint32_t(kinds.keys()[kd]))}.score();
            for (int h = 0; h < p.side; ++h)
                for (int a = 0; a < p.side; ++a) {
                    const Score result{h, a};
                    const long long exact = match_outcome(pred, result) == Outcome::Exact;
                    item.worth[size_t(h * p.side + a) * item.kinds + kd] = match_points(pred, result, pts) * EXACT_SCALE + exact;
                }
        }
    }

    // Group positions: groups complete in reality keep their stored ranking; the others are
    // ranked in every tournament, worth what each of the 24 orders gives each kind of ranking.
    const int8_t none[4] = {NO_TEAM, NO_TEAM, NO_TEAM, NO_TEAM};
    for (size_t j = 0; j < p.simulated.size(); ++j) {
        const int g = p.simulated[j];
        const size_t it = p.open.size() + j;
        Kinds<uint32_t> kinds(ranking_key(none));
        for (size_t c = 0; c < n; ++c) kind[c * items + it] = kinds.of(ranking_key(in.rankings_of(c) + g * 4));
        auto& item = p.items[it];
        item.kinds = kinds.keys().size();
        const auto& list = orders().list;
        item.worth.assign(list.size() * item.kinds, 0);
        for (size_t kd = 1; kd < item.kinds; ++kd)
            for (size_t o = 0; o < list.size(); ++o) {
                long long sum = 0;
                for (size_t pos = 0; pos < 4; ++pos) {
                    const int team = int8_t(kinds.keys()[kd] >> (8 * pos));
                    if (team != NO_TEAM) sum += position_points(int(pos), team_name(team), team_name(g * 4 + list[o][pos]), pts);
                }
                item.worth[o * item.kinds + kd] = sum * EXACT_SCALE;
            }
    }

    for (size_t i = 0; i < items; ++i) {
        const size_t joint = i + 1 < items ? p.items[i].kinds * p.items[i + 1].kinds : SIZE_MAX;
        if (joint <= n / 2 && joint <= UINT16_MAX + 1) p.slots.push_back({i, i + 1}), ++i;
        else p.slots.push_back({i, std::nullopt});
    }
    p.kind.resize(n * p.slots.size());
    for (size_t c = 0; c < n; ++c)
        for (size_t s = 0; s < p.slots.size(); ++s) {
            const auto& slot = p.slots[s];
            const uint16_t a = kind[c * items + slot.a];
            p.kind[c * p.slots.size() + s] = slot.b ? uint16_t(a * p.items[*slot.b].kinds + kind[c * items + *slot.b]) : a;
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
        if (p.real_winner[k] != UNDECIDED) continue;
        p.ko_key[k] = round_points(plan.mid[k], pts) * EXACT_SCALE;  // what ko_points gives the right winner
        if (!p.ko_key[k]) continue;
        for (size_t c = 0; c < n; ++c)
            if (const int t = in.winners_of(c)[k]; t != NO_TEAM) p.ko_hits[k][size_t(t)].push_back(int32_t(c));
    }
    p.final_open = p.real_winner[size_t(plan.final_pos)] == UNDECIDED;
    if (p.final_open) {
        for (size_t c = 0; c < n; ++c)
            if (const int t = in.winners_of(c)[size_t(plan.final_pos)]; t != NO_TEAM) p.champions[size_t(t)].push_back(int32_t(c));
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
    std::vector<const long long*> item_rows;  // per item: the worth of its outcome to each kind
    std::vector<const long long*> rows;       // per slot
    std::vector<std::vector<long long>> joint;  // per slot of two items: their joint row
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

    // Each contestant's key: today's, plus what the drawn outcomes are worth to their kind.
    auto& item_rows = t.item_rows;
    item_rows.resize(p.items.size());
    for (size_t k = 0; k < p.open.size(); ++k) item_rows[k] = p.items[k].row(t.drawn[k]);
    const auto& codes = orders().index_of_code;
    for (size_t j = 0; j < p.simulated.size(); ++j) {
        const auto& r = t.groups[size_t(p.simulated[j])].rank;
        item_rows[p.open.size() + j] = p.items[p.open.size() + j].row(codes[size_t((r[0] % 4) * 64 + (r[1] % 4) * 16 + (r[2] % 4) * 4 + r[3] % 4)]);
    }
    const size_t slots = p.slots.size();
    t.rows.resize(slots);
    t.joint.resize(slots);
    for (size_t s = 0; s < slots; ++s) {
        const auto& slot = p.slots[s];
        if (!slot.b) {
            t.rows[s] = item_rows[slot.a];
            continue;
        }
        const size_t kb = p.items[*slot.b].kinds;
        auto& joint = t.joint[s];
        joint.resize(p.items[slot.a].kinds * kb);
        for (size_t i = 0; i < p.items[slot.a].kinds; ++i)
            for (size_t j = 0; j < kb; ++j) joint[i * kb + j] = item_rows[slot.a][i] + item_rows[*slot.b][j];
        t.rows[s] = joint.data();
    }
    t.key.resize(p.contestants);
    long long* key = t.key.data();
    const long long* const* rows = t.rows.data();
    for (size_t c = 0; c < p.contestants; ++c) {
        const uint16_t* kind = p.kind.data() + c * slots;
        long long sum = p.base[c];
        for (size_t s = 0; s < slots; ++s) sum += rows[s][kind[s]];
        key[c] = sum;
    }
    for (size_t k = 0; k < size_t(NUM_KO_MATCHES); ++k) {
        if (p.real_winner[k] != UNDECIDED || t.winner[k] == NO_TEAM) continue;
        for (const int32_t c : p.ko_hits[k][size_t(t.winner[k])]) key[c] += p.ko_key[k];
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

const std::string& team_name(int t) {
    static const std::array<std::string, TEAMS> names = [] {
        std::array<std::string, TEAMS> out;
        for (int i = 0; i < TEAMS; ++i) out[size_t(i)] = tournament::GROUPS.at(tournament::group_letters()[size_t(i / 4)])[size_t(i % 4)];
        return out;
    }();
    return names[size_t(t)];
}

int team_index(std::string_view name) {
    static const std::unordered_map<std::string_view, int> index = [] {
        std::unordered_map<std::string_view, int> out;
        for (int t = 0; t < TEAMS; ++t) out.emplace(team_name(t), t);
        return out;
    }();
    const auto it = index.find(name);
    return it == index.end() ? NO_TEAM : it->second;
}

Score PredictedScore::score() const {
    Score s;
    if (home != NO_GOALS) s.home = home;
    if (away != NO_GOALS) s.away = away;
    return s;
}

std::optional<size_t> Chances::index_of(long long pid) const {
    const auto it = by_id.find(pid);
    if (it == by_id.end()) return std::nullopt;
    return it->second;
}

bool chances_started(const SharedInputs& actual) { return !actual.results.empty() || !actual.winners.empty(); }

Chances simulate_chances(const ChanceInputs& in, const ChanceOptions& options, uint64_t seed) {
    Chances out;
    out.prize_places = std::min<int>(in.prize_places, int(in.pool.size()));
    for (const auto& c : in.pool) {
        out.by_id.emplace(c.id, out.rows.size());
        out.rows.push_back({c.id, 0, 0});
    }
    out.started = chances_started(in.actual);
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

    // What each tournament of a chunk came to: its first, its prize places and the outcome of
    // each next-day match; a few numbers per tournament whatever the size of the pool.
    struct Tally {
        std::vector<int32_t> firsts, prizes;
        std::vector<uint8_t> split;  // [tournament][next-day match]
    };
    const size_t places = std::max<size_t>(1, size_t(out.prize_places));
    std::vector<Tally> tallies(static_cast<size_t>(chunks));
    const auto run_chunk = [&](size_t chunk) {
        Tally& tally = tallies[chunk];
        Rng rng = chunk_rng(seed, int(chunk));
        Tournament t;
        std::vector<size_t> top;
        const int from = int(chunk) * runs / chunks, to = (int(chunk) + 1) * runs / chunks;
        for (int i = from; i < to; ++i) {
            play(p, rng, t);
            leaders(p, t, places, top);
            tally.firsts.push_back(int32_t(top[0]));
            if (out.prize_places > 0)
                for (size_t c : top) tally.prizes.push_back(int32_t(c));
            for (size_t m : next) tally.split.push_back(uint8_t(outcome_of(*t.scores[size_t(p.open[m].g)][size_t(p.open[m].idx)])));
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
    for (const auto& tally : tallies) {
        for (size_t i = 0; i < tally.firsts.size(); ++i) {
            const size_t first = size_t(tally.firsts[i]);
            ++out.rows[first].firsts;
            for (size_t m = 0; m < next.size(); ++m) {
                const int o = tally.split[i * next.size() + m];
                ++out.next[m].tournaments[o];
                ++out.next[m].firsts[o][first];
            }
        }
        for (const int32_t c : tally.prizes) ++out.rows[size_t(c)].prizes;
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
    std::unordered_map<long long, size_t> row;
    for (auto& e : get_leaderboard(db, in.actual)) {
        row.emplace(e.id, in.pool.size());
        in.pool.push_back({e.id, std::move(e.name), e.score, e.exact});
    }
    const size_t n = in.pool.size();
    in.scores.assign(n * tournament::NUM_GROUP_MATCHES, PredictedScore{});
    in.rankings.assign(n * ChanceInputs::RANKING_SLOTS, NO_TEAM);
    in.winners.assign(n * tournament::NUM_KO_MATCHES, NO_TEAM);
    const auto goals = [](const std::optional<int>& g) { return g ? int32_t(*g) : PredictedScore::NO_GOALS; };
    storage::visit_match_preds(db, [&](const storage::MatchPredRow& r) {
        const auto c = row.find(r.pid);
        const auto g = tournament::group_index(r.grp);
        if (c == row.end() || !g || r.idx < 0 || r.idx >= MATCHES_PER_GROUP) return;
        in.scores[c->second * tournament::NUM_GROUP_MATCHES + size_t(*g * MATCHES_PER_GROUP + r.idx)] = {goals(r.score.home), goals(r.score.away)};
    });
    storage::visit_group_preds(db, [&](const storage::GroupPredRow& r) {
        const auto c = row.find(r.pid);
        const auto g = tournament::group_index(r.grp);
        if (c == row.end() || !g) return;
        for (size_t pos = 0; pos < 4; ++pos)
            in.rankings[c->second * ChanceInputs::RANKING_SLOTS + size_t(*g) * 4 + pos] = int8_t(team_index(r.positions[pos]));
    });
    const auto& ids = tournament::ko_match_ids();
    storage::visit_ko_preds(db, [&](const storage::KoPredRow& r) {
        const auto c = row.find(r.pid);
        const auto k = std::find(ids.begin(), ids.end(), r.mid);
        if (c == row.end() || k == ids.end()) return;
        in.winners[c->second * tournament::NUM_KO_MATCHES + size_t(k - ids.begin())] = int8_t(team_index(r.winner));
    });
    return in;
}

Predictions predictions_of(const ChanceInputs& in, size_t c) {
    Predictions out;
    for (int g = 0; g < NUM_GROUPS; ++g) {
        const std::string& grp = tournament::group_letters()[size_t(g)];
        for (int i = 0; i < MATCHES_PER_GROUP; ++i) {
            const PredictedScore& s = in.scores_of(c)[g * MATCHES_PER_GROUP + i];
            if (s.home != PredictedScore::NO_GOALS || s.away != PredictedScore::NO_GOALS) out.matches[grp][i] = s.score();
        }
        const int8_t* ranking = in.rankings_of(c) + g * 4;
        if (std::any_of(ranking, ranking + 4, [](int8_t t) { return t != NO_TEAM; }))
            for (int pos = 0; pos < 4; ++pos) out.rankings[grp].push_back(ranking[pos] == NO_TEAM ? "" : team_name(ranking[pos]));
    }
    for (size_t k = 0; k < size_t(NUM_KO_MATCHES); ++k)
        if (const int t = in.winners_of(c)[k]; t != NO_TEAM) out.winners[tournament::ko_match_ids()[k]] = team_name(t);
    return out;
}

uint64_t inputs_fingerprint(const ChanceInputs& in) {
    uint64_t h = results_seed(in.actual, in.best3);
    const auto mix = [&](uint64_t v) { h = (h ^ v) * 0x100000001b3ull + (h >> 29); };
    const auto bytes = [&](const void* data, size_t size) {
        const auto* b = static_cast<const unsigned char*>(data);
        for (size_t i = 0; i < size; ++i) mix(b[i]);
    };
    for (const auto& [key, value] : in.actual.pts) {
        bytes(key.data(), key.size());
        mix(uint64_t(value));
    }
    mix(uint64_t(in.prize_places));
    for (const auto& c : in.pool) {
        mix(uint64_t(c.id));
        bytes(c.name.data(), c.name.size());
        mix(uint64_t(c.score));
        mix(uint64_t(c.exact));
    }
    for (const auto& s : in.scores) mix(uint64_t(uint32_t(s.home)) << 32 | uint32_t(s.away));
    bytes(in.rankings.data(), in.rankings.size());
    bytes(in.winners.data(), in.winners.size());
    return h;
}

}  // namespace kp::scoring
