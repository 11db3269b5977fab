// The pieces that the dashboard's cards and its detail pages share: champion rows, consensus rows,
// the head-to-head comparison, badges and the rank-change rows.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "pages/dashboard_data.hpp"
#include "scoring/visibility.hpp"
#include "web/view.hpp"

namespace kp::pages {

// The first `limit` pairs of the champion tally (all when absent), with bar widths of n_total.
web::ViewList champion_rows(const DashboardData& d, std::optional<size_t> limit);

// Rows of the consensus bars; with_score adds the result after the match text.
struct ConsensusRow {
    std::string match, score;
    int pct = 0;
    bool own = false;
};
std::string consensus_rows(const std::vector<ConsensusRow>& rows, bool with_score);
std::vector<ConsensusRow> group_consensus_rows(const std::vector<ConsensusRecord>& records);

// The head-to-head: the other entries of the board, and the one `pid` (the query text) names,
// else the first of them. Absent `compared`: the parameter names nobody among the others.
struct HeadToHead {
    std::vector<const scoring::LeaderboardEntry*> others;
    const scoring::LeaderboardEntry* compared = nullptr;
};
HeadToHead head_to_head(const DashboardData& d, const std::string& pid_param);
// The drop-down's options, the compared one selected.
std::string compare_options(const HeadToHead& h2h);

// One played group match as the head-to-head shows it.
struct ComparedMatch {
    std::string home, away, result;
    std::optional<Score> own, other;  // absent: no prediction
    long long own_points = 0, other_points = 0;
    bool other_secret = false;  // the other's prediction is still secret to the viewer
};
// The other participant's predictions are taken only when the viewer may see them.
std::vector<ComparedMatch> compared_matches(const DashboardData& d, const scoring::LeaderboardEntry& other,
                                            const scoring::PredictionVisibility& visible);

// The six badges in table order, each with `earned`.
web::ViewList badge_views(const DashboardData& d);

// The rank-change rows of the first `limit` entries of the board; without a limit all entries,
// with the points gained since the snapshot.
std::string rank_rows(const DashboardData& d, std::optional<size_t> limit);

}  // namespace kp::pages
