// A participant's total score, and the three rankings of the pool.
#pragma once
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "scoring/points.hpp"
#include "tournament/tournament.hpp"

namespace kp::scoring {

// What scoring everyone shares, read once per call.
struct SharedInputs {
    ScoresByGroup results;
    RankingMap rankings;
    WinnerMap winners;
    PointsTable pts;
};
SharedInputs read_shared_inputs();
SharedInputs read_shared_inputs(storage::Db& db);

// One participant's predictions.
struct Predictions {
    ScoresByGroup matches;
    RankingMap rankings;
    WinnerMap winners;
};

// The pure sum of the four kinds of points.
long long score_predictions(const Predictions& preds, const SharedInputs& shared);

// Reads the participant's predictions; the shared inputs are read too when not given.
long long calc_score(long long pid, const std::optional<SharedInputs>& shared = std::nullopt);

struct LeaderboardEntry {
    long long id = 0;
    std::string name;
    long long score = 0, max_possible = 0;
    int match_done = 0, ko_done = 0, exact = 0;
    int rank = 0;
};
// The leaderboard's order: higher score, then more exact scores, then name (byte order), then id.
bool ranks_before(const LeaderboardEntry& a, const LeaderboardEntry& b);

// The shared inputs laid out by match for scoring one prediction at a time, so that the
// leaderboard's pass over the tables and the pool's predictions kept in memory score by the same
// rules: the points of score_predictions, a participant's entry summed prediction by prediction.
// Group matches are numbered by group, then match index (0..71); knock-out matches from the first
// (0..30).
class ScoreBasis {
public:
    explicit ScoreBasis(const SharedInputs& in);

    // The slot of a group match; -1 when the key names none. The letters as tournament::group_index
    // reads them, without a call per prediction row.
    static int match_slot(std::string_view grp, int idx) {
        if (grp.size() != 1 || grp[0] < 'A' || grp[0] >= 'A' + tournament::NUM_GROUPS) return -1;
        if (idx < 0 || idx >= tournament::MATCHES_PER_GROUP) return -1;
        return (grp[0] - 'A') * tournament::MATCHES_PER_GROUP + idx;
    }
    bool group_complete(int g) const { return complete_[size_t(g)]; }
    bool any_group_complete() const { return !complete_groups_.empty(); }
    // The slots with a complete result and the complete groups, for scoring predictions held in memory.
    const std::vector<int>& played_slots() const { return played_; }
    const std::vector<int>& complete_groups() const { return complete_groups_; }

    void add_match(int slot, const Score& pred, LeaderboardEntry& e) const {
        const Result& r = results_[size_t(slot)];
        if (!r.complete || !pred.complete()) return;
        if (*pred.home == r.home && *pred.away == r.away) {
            e.score += exact_pts_;
            ++e.exact;
        } else if (sign(*pred.home - *pred.away) == sign(r.home - r.away)) {
            e.score += winner_pts_;
        }
    }
    // A predicted team at a 0-based position of a complete group.
    void add_position(int g, size_t pos, std::string_view predicted, LeaderboardEntry& e) const {
        const Ranking& actual = ranking_[size_t(g)];
        if (pos < 4 && pos < actual.size() && !actual[pos].empty() && same_team(predicted, actual[pos]))
            e.score += position_pts_[pos];
    }
    // A predicted winner (not empty) of knock-out match `slot`: its round's points when right,
    // and while unplayed, points still to be had.
    void add_ko(int slot, std::string_view winner, LeaderboardEntry& e) const {
        const Ko& k = ko_[size_t(slot)];
        if (!k.played) e.max_possible += k.points;
        else if (same_team(winner, k.winner)) e.score += k.points;
    }
    // The finalist bonus of a predicted champion.
    void add_champion(std::string_view champion, LeaderboardEntry& e) const {
        for (const auto& team : bonus_teams_)
            if (champion == team) {
                e.score += bonus_pts_;
                return;
            }
    }
    // Adds the points still open in every group match to the reachable maximum; last.
    void finish(LeaderboardEntry& e) const { e.max_possible += e.score + open_pts_; }

private:
    static int sign(int x) { return (x > 0) - (x < 0); }
    // Equal texts; most names differ in length or first letter, which spares the comparison.
    static bool same_team(std::string_view a, std::string_view b) {
        return a.size() == b.size() && (a.empty() || a[0] == b[0]) && a == b;
    }
    struct Result {
        bool complete = false;
        int home = 0, away = 0;
    };
    std::array<Result, tournament::NUM_GROUP_MATCHES> results_{};
    std::array<bool, tournament::NUM_GROUPS> complete_{};
    std::vector<int> played_, complete_groups_;
    std::array<Ranking, tournament::NUM_GROUPS> ranking_{};
    struct Ko {
        bool played = false;
        std::string winner;
        long long points = 0;  // of its round
    };
    std::array<Ko, tournament::NUM_KO_MATCHES> ko_{};
    long long exact_pts_ = 0, winner_pts_ = 0, open_pts_ = 0, bonus_pts_ = 0;
    std::array<long long, 4> position_pts_{};
    std::vector<std::string> bonus_teams_;  // semi-final winners that lost the final
};
// Approved participants, best first, in the order of ranks_before.
std::vector<LeaderboardEntry> get_leaderboard();
// The same inside the caller's block, from shared inputs read in it.
std::vector<LeaderboardEntry> get_leaderboard(storage::Db& db, const SharedInputs& in);

struct Prizes {
    long long inleg = 10;
    int n_paid = 0, n_total = 0;
    long long pot = 0;
    long long pct_1e = 0, pct_2e = 0, pct_3e = 0, pct_schutter = 0, pct_troost = 0;
    long long prijs_1e = 0, prijs_2e = 0, prijs_3e = 0, prijs_schutter = 0, prijs_troost = 0;
};
Prizes get_prizes();
Prizes get_prizes(storage::Db& db);
// The same for a pool of `n_total` approved participants of whom `n_paid` paid: reads only the settings.
Prizes get_prizes(storage::Db& db, int n_total, int n_paid);
// Leaderboard places with a prize: up to the last of the first three whose percentage is above 0.
int prize_places(const Prizes& p);
// value * pct / 100 rounded to the nearest whole number, halves to the even neighbour.
long long prize_amount(long long pot, long long pct);

struct ExactEntry {
    long long id = 0;
    std::string name;
    int exact = 0;
    int rank = 0;
};
// Most exact scores first, then name (byte order), then id; the counts are the leaderboard's.
bool exact_before(const ExactEntry& a, const ExactEntry& b);
std::vector<ExactEntry> exact_scores_ranking(const std::vector<LeaderboardEntry>& board);
std::vector<ExactEntry> get_exact_scores_ranking();

}  // namespace kp::scoring
