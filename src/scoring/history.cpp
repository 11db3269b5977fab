/*
 * Replays the leaderboard through time in two phases: it first books every member's points and
 * exact scores in a grid of member by checkpoint, then adds the grid up one checkpoint at a time
 * and sorts after each step. A calendar built once from the schedule turns each group match and
 * knock-out round into a checkpoint index, and the stored results are laid out by group number for
 * the scoring loops. The intermediate tables hold pointers into the caller's inputs, which must
 * stay alive and unchanged during the call.
 */
#include "scoring/history.hpp"

#include <algorithm>
#include <array>
#include <numeric>
#include <set>

#include "scoring/pool.hpp"
#include "tournament/tournament.hpp"

namespace kp::scoring {

namespace {

using tournament::MATCHES_PER_GROUP;
using tournament::NUM_GROUPS;

// A key's position is its offset from the first knock-out checkpoint, so the order here must
// follow the order of play.
const std::array<const char*, 5> ROUNDS{"r32", "r16", "qf", "sf", "final"};

// Where each group match falls among the checkpoints.
struct Calendar {
    std::vector<Checkpoint> checkpoints;
    std::array<std::array<int, MATCHES_PER_GROUP>, NUM_GROUPS> day_of{};
    int first_round = 0;

    Calendar() {
        // The set drops repeated dates and sorts them; YYYY-MM-DD text sorts in date order, so a
        // date's distance from the start is its checkpoint index.
        std::set<std::string> dates;
        for (const auto& [key, meta] : tournament::SCHEDULE_META) dates.insert(meta.date);
        for (const auto& d : dates) checkpoints.push_back({d, ""});
        for (const auto& [key, meta] : tournament::SCHEDULE_META) {
            const int g = *tournament::group_index(key.first);
            day_of[g][key.second] = int(std::distance(dates.begin(), dates.find(meta.date)));
        }
        first_round = int(checkpoints.size());
        for (const char* r : ROUNDS) checkpoints.push_back({"", r});
    }

    // With 18 match days first_round is 18, so a quarter-final, at offset 2, falls on checkpoint
    // 20. A round key not in ROUNDS falls back to the first knock-out checkpoint.
    int round_checkpoint(int mid) const {
        const std::string r = tournament::round_of(mid);
        for (size_t i = 0; i < ROUNDS.size(); ++i)
            if (r == ROUNDS[i]) return first_round + int(i);
        return first_round;
    }
};

const Calendar& calendar() {
    static const Calendar c;
    return c;
}

// The actual results by group number, and the checkpoint at which each group became complete.
struct Played {
    // Pointers into the SharedInputs given to the constructor, so this object must not outlive
    // them; null marks a match without a result.
    std::array<std::array<const Score*, MATCHES_PER_GROUP>, NUM_GROUPS> result{};
    // Stays -1 for a group that still lacks a result.
    std::array<int, NUM_GROUPS> complete_at{};
    std::array<const Ranking*, NUM_GROUPS> ranking{};
    int last = -1;  // the last checkpoint with a result

    explicit Played(const SharedInputs& in) {
        const Calendar& cal = calendar();
        complete_at.fill(-1);
        for (const auto& [grp, matches] : in.results) {
            const auto g = tournament::group_index(grp);
            if (!g) continue;
            // The latest day among the group's results, not the day of the highest index: matches
            // on days 0, 0, 6, 6, 12 and 12 complete the group at checkpoint 12.
            int day = -1;
            for (const auto& [idx, score] : matches) {
                if (idx < 0 || idx >= MATCHES_PER_GROUP) continue;
                result[*g][idx] = &score;
                day = std::max(day, cal.day_of[*g][idx]);
                last = std::max(last, cal.day_of[*g][idx]);
            }
            if (group_complete(in.results, grp)) complete_at[*g] = day;
        }
        for (const auto& [grp, r] : in.rankings)
            if (const auto g = tournament::group_index(grp)) ranking[*g] = &r;
        // Knock-out checkpoints come after all match days, so one quarter-final winner moves last
        // to 20 even if some group results are absent.
        for (const auto& [mid, winner] : in.winners) last = std::max(last, cal.round_checkpoint(mid));
    }
};

// Points and exact scores earned at each checkpoint, per member; summed afterwards.
struct Earned {
    size_t checkpoints;
    std::vector<long long> points;
    std::vector<int> exact;
    Earned(size_t members, size_t n) : checkpoints(n), points(members * n), exact(members * n) {}
    // One row of checkpoints per member: with 21 checkpoints, member 2 at checkpoint 3 is element
    // 45.
    long long& points_at(size_t m, int k) { return points[m * checkpoints + size_t(k)]; }
    int& exact_at(size_t m, int k) { return exact[m * checkpoints + size_t(k)]; }
};

}  // namespace

const std::vector<Checkpoint>& all_checkpoints() { return calendar().checkpoints; }

const std::vector<Standing>* RankHistory::of(long long pid) const {
    const auto it = standings.find(pid);
    return it == standings.end() ? nullptr : &it->second;
}

RankHistory compute_rank_history(const PoolPredictions& preds, const SharedInputs& in) {
    const Calendar& cal = calendar();
    const Played played(in);
    RankHistory history;
    // Returning here guarantees at least one checkpoint below.
    if (played.last < 0) return history;
    const size_t n = size_t(played.last) + 1;
    history.checkpoints.assign(cal.checkpoints.begin(), cal.checkpoints.begin() + long(n));
    const auto& members = preds.members;

    // What every member is compared with, laid out once: the played group matches by their place
    // in a member's scores, the complete groups, the knock-out matches with a winner.
    struct PlayedMatch {
        // Group number times matches per group plus match index: with six matches, group 2, match
        // 3 is slot 15. The members' scores must use the same layout.
        size_t at;
        int day;
        const Score* result;
        std::vector<long long> exact;  // ids of the members who predicted it exactly
    };
    std::vector<PlayedMatch> matches;
    for (size_t g = 0; g < NUM_GROUPS; ++g)
        for (size_t i = 0; i < MATCHES_PER_GROUP; ++i)
            if (const Score* result = played.result[g][i])
                matches.push_back({g * MATCHES_PER_GROUP + i, cal.day_of[g][i], result, {}});
    std::vector<size_t> complete;
    for (size_t g = 0; g < NUM_GROUPS; ++g)
        if (played.complete_at[g] >= 0 && played.ranking[g]) complete.push_back(g);
    struct Decided {
        size_t at;
        int checkpoint;
        const std::string* winner;
    };
    std::vector<Decided> decided;
    for (const auto& [mid, winner] : in.winners)
        if (mid >= tournament::FIRST_KO && mid <= tournament::LAST_KO)
            decided.push_back({size_t(mid - tournament::FIRST_KO), cal.round_checkpoint(mid), &winner});
    const bool final_played = in.winners.count(tournament::FINAL_ID) > 0;
    const long long exact_points = outcome_points(Outcome::Exact, in.pts);
    const long long winner_points = outcome_points(Outcome::Winner, in.pts);

    Earned earned(members.size(), n);
    for (size_t m = 0; m < members.size(); ++m) {
        const PoolPredictions::Member& member = *members[m];
        for (auto& match : matches) {
            const Outcome o = match_outcome(member.scores[match.at], *match.result);
            if (o == Outcome::None) continue;
            // An exact score earns the exact points in place of the winner points, not on top of
            // them.
            earned.points_at(m, match.day) += o == Outcome::Exact ? exact_points : winner_points;
            if (o != Outcome::Exact) continue;
            ++earned.exact_at(m, match.day);
            match.exact.push_back(member.id);
        }
        for (const size_t g : complete) {
            const Ranking& actual = *played.ranking[g];
            const auto& ranking = member.rankings[g];
            for (size_t pos = 0; pos < ranking.size() && pos < actual.size(); ++pos)
                earned.points_at(m, played.complete_at[g]) += position_points(int(pos), ranking[pos], actual[pos], in.pts);
        }
        for (const auto& d : decided)
            earned.points_at(m, d.checkpoint) += ko_points(int(d.at) + tournament::FIRST_KO, member.ko[d.at].winner, *d.winner, in.pts);
        // The bonus needs the final's winner, and with that winner stored the last checkpoint is
        // the final, so the index stays inside the grid.
        if (final_played) {
            const std::string& champion = member.ko[size_t(tournament::FINAL_ID - tournament::FIRST_KO)].winner;
            earned.points_at(m, cal.round_checkpoint(tournament::FINAL_ID)) += finalist_bonus(champion, in.winners, in.pts);
        }
    }
    for (auto& match : matches) {
        if (match.exact.empty()) continue;
        std::sort(match.exact.begin(), match.exact.end());
        const size_t g = match.at / MATCHES_PER_GROUP;
        history.exact_hits[{tournament::group_letters()[g], int(match.at % MATCHES_PER_GROUP)}] = std::move(match.exact);
    }

    // Names are compared once; each checkpoint then sorts on whole numbers only.
    std::vector<size_t> by_name(members.size());
    std::iota(by_name.begin(), by_name.end(), 0);
    // The id breaks ties between equal names, so each member gets a distinct place.
    std::sort(by_name.begin(), by_name.end(), [&](size_t a, size_t b) {
        if (members[a]->name != members[b]->name) return members[a]->name < members[b]->name;
        return members[a]->id < members[b]->id;
    });

    // Each checkpoint sorts the running sums laid out side by side, in the order of the one before.
    struct Key {
        long long score;
        int exact;
        size_t name, m;
    };
    std::vector<Key> keys(members.size());
    for (size_t i = 0; i < by_name.size(); ++i) keys[i] = {0, 0, i, by_name[i]};
    std::vector<std::vector<Standing>> table(members.size(), std::vector<Standing>(n));
    for (size_t k = 0; k < n; ++k) {
        for (auto& key : keys) {
            // Sorting moves the keys about, so the grid is addressed by the member index stored in
            // the key, not by position.
            key.score += earned.points_at(key.m, int(k));
            key.exact += earned.exact_at(key.m, int(k));
        }
        // Name places are distinct, so the order is total and no rank is shared: 30 points with 4
        // exact scores ranks above 30 points with 2.
        std::sort(keys.begin(), keys.end(), [](const Key& x, const Key& y) {
            if (x.score != y.score) return x.score > y.score;
            if (x.exact != y.exact) return x.exact > y.exact;
            return x.name < y.name;
        });
        for (size_t i = 0; i < keys.size(); ++i) table[keys[i].m][k] = {int(i) + 1, keys[i].score, keys[i].exact};
    }
    history.standings.reserve(members.size());
    for (size_t m = 0; m < members.size(); ++m) history.standings.emplace(members[m]->id, std::move(table[m]));
    return history;
}

}  // namespace kp::scoring
