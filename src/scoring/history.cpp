#include "scoring/history.hpp"

#include <algorithm>
#include <array>
#include <numeric>
#include <set>

#include "storage/participants.hpp"
#include "storage/predictions.hpp"
#include "tournament/tournament.hpp"

namespace kp::scoring {

namespace {

using tournament::MATCHES_PER_GROUP;
using tournament::NUM_GROUPS;

const std::array<const char*, 5> ROUNDS{"r32", "r16", "qf", "sf", "final"};

// Where each group match falls among the checkpoints.
struct Calendar {
    std::vector<Checkpoint> checkpoints;
    std::array<std::array<int, MATCHES_PER_GROUP>, NUM_GROUPS> day_of{};
    int first_round = 0;

    Calendar() {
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
    std::array<std::array<const Score*, MATCHES_PER_GROUP>, NUM_GROUPS> result{};
    std::array<int, NUM_GROUPS> complete_at{};
    std::array<const Ranking*, NUM_GROUPS> ranking{};
    int last = -1;  // the last checkpoint with a result

    explicit Played(const SharedInputs& in) {
        const Calendar& cal = calendar();
        complete_at.fill(-1);
        for (const auto& [grp, matches] : in.results) {
            const auto g = tournament::group_index(grp);
            if (!g) continue;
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
        for (const auto& [mid, winner] : in.winners) last = std::max(last, cal.round_checkpoint(mid));
    }
};

// Points and exact scores earned at each checkpoint, per member; summed afterwards.
struct Earned {
    size_t checkpoints;
    std::vector<long long> points;
    std::vector<int> exact;
    Earned(size_t members, size_t n) : checkpoints(n), points(members * n), exact(members * n) {}
    long long& points_at(size_t m, int k) { return points[m * checkpoints + size_t(k)]; }
    int& exact_at(size_t m, int k) { return exact[m * checkpoints + size_t(k)]; }
};

}  // namespace

const std::vector<Checkpoint>& all_checkpoints() { return calendar().checkpoints; }

const std::vector<Standing>* RankHistory::of(long long pid) const {
    const auto it = standings.find(pid);
    return it == standings.end() ? nullptr : &it->second;
}

RankHistory compute_rank_history(storage::Db& db, const SharedInputs& in) {
    const Calendar& cal = calendar();
    const Played played(in);
    RankHistory history;
    if (played.last < 0) return history;
    const size_t n = size_t(played.last) + 1;
    history.checkpoints.assign(cal.checkpoints.begin(), cal.checkpoints.begin() + long(n));

    const auto members = storage::approved_members(db);
    std::unordered_map<long long, size_t> index;
    index.reserve(members.size());
    for (size_t i = 0; i < members.size(); ++i) index.emplace(members[i].id, i);
    // Rows of one table arrive grouped by participant, so the last lookup is usually the answer.
    long long last_id = -1;
    const size_t NONE = members.size();
    size_t last_member = NONE;
    const auto member = [&](long long pid) {
        if (pid != last_id) {
            const auto it = index.find(pid);
            last_id = pid;
            last_member = it == index.end() ? NONE : it->second;
        }
        return last_member;
    };

    Earned earned(members.size(), n);
    storage::visit_match_preds(db, [&](const storage::MatchPredRow& row) {
        const auto g = tournament::group_index(row.grp);
        if (!g || row.idx < 0 || row.idx >= MATCHES_PER_GROUP) return;
        const Score* result = played.result[*g][row.idx];
        const size_t m = result ? member(row.pid) : NONE;
        if (m == NONE) return;
        const int day = cal.day_of[*g][row.idx];
        const Outcome o = match_outcome(row.score, *result);
        earned.points_at(m, day) += outcome_points(o, in.pts);
        if (o != Outcome::Exact) return;
        ++earned.exact_at(m, day);
        history.exact_hits[{std::string(row.grp), row.idx}].push_back(row.pid);
    });
    storage::visit_group_preds(db, [&](const storage::GroupPredRow& row) {
        const auto g = tournament::group_index(row.grp);
        if (!g || played.complete_at[*g] < 0 || !played.ranking[*g]) return;
        const size_t m = member(row.pid);
        if (m == NONE) return;
        const Ranking& actual = *played.ranking[*g];
        for (size_t pos = 0; pos < row.positions.size() && pos < actual.size(); ++pos)
            earned.points_at(m, played.complete_at[*g]) += position_points(int(pos), row.positions[pos], actual[pos], in.pts);
    });
    std::unordered_map<size_t, std::string> champions;
    storage::visit_ko_preds(db, [&](const storage::KoPredRow& row) {
        if (row.winner.empty()) return;
        const size_t m = member(row.pid);
        if (m == NONE) return;
        if (row.mid == tournament::FINAL_ID) champions[m] = std::string(row.winner);
        const auto actual = in.winners.find(row.mid);
        if (actual != in.winners.end())
            earned.points_at(m, cal.round_checkpoint(row.mid)) += ko_points(row.mid, row.winner, actual->second, in.pts);
    });
    if (in.winners.count(tournament::FINAL_ID))
        for (const auto& [m, champion] : champions)
            earned.points_at(m, cal.round_checkpoint(tournament::FINAL_ID)) += finalist_bonus(champion, in.winners, in.pts);
    for (auto& [match, pids] : history.exact_hits) std::sort(pids.begin(), pids.end());

    // Names are compared once; each checkpoint then sorts on whole numbers only.
    std::vector<size_t> by_name(members.size());
    std::iota(by_name.begin(), by_name.end(), 0);
    std::sort(by_name.begin(), by_name.end(), [&](size_t a, size_t b) {
        if (members[a].name != members[b].name) return members[a].name < members[b].name;
        return members[a].id < members[b].id;
    });
    std::vector<size_t> name_order(members.size());
    for (size_t i = 0; i < by_name.size(); ++i) name_order[by_name[i]] = i;

    std::vector<std::vector<Standing>> table(members.size(), std::vector<Standing>(n));
    for (size_t m = 0; m < members.size(); ++m) {
        long long score = 0;
        int exact = 0;
        for (size_t k = 0; k < n; ++k) {
            score += earned.points_at(m, int(k));
            exact += earned.exact_at(m, int(k));
            table[m][k].score = score;
            table[m][k].exact = exact;
        }
    }
    std::vector<size_t> order = by_name;
    for (size_t k = 0; k < n; ++k) {
        std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
            const Standing &x = table[a][k], &y = table[b][k];
            if (x.score != y.score) return x.score > y.score;
            if (x.exact != y.exact) return x.exact > y.exact;
            return name_order[a] < name_order[b];
        });
        for (size_t i = 0; i < order.size(); ++i) table[order[i]][k].rank = int(i) + 1;
    }
    history.standings.reserve(members.size());
    for (size_t m = 0; m < members.size(); ++m) history.standings.emplace(members[m].id, std::move(table[m]));
    return history;
}

}  // namespace kp::scoring
