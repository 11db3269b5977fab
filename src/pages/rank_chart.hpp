// The rank-over-time chart: positions of chosen participants after every match day and knock-out
// round, drawn as inline SVG by templates/rank_chart.mustache. Any page embeds it with
// {{{rank_chart}}}.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "scoring/history.hpp"
#include "scoring/pool.hpp"
#include "web/view.hpp"

namespace kp::pages {

// "18/6" or "R16" under the chart; "Thu 18 Jun" or "Ronde van 16" in sentences.
std::string checkpoint_short(const scoring::Checkpoint& c);
std::string checkpoint_long(const scoring::Checkpoint& c);

struct ChartLine {
    long long pid;
    std::string name;
};

// The chart's data for the given participants, in legend order; participants off the
// leaderboard are left out. With one line the points are drawn too, as bars.
// Absent when the history has no checkpoint or no line remains.
std::optional<web::View> rank_chart_view(const scoring::RankHistory& history, const std::vector<ChartLine>& lines,
                                         const std::string& id, const std::string& title);

// The chart's HTML for these participants of the pool; empty when there is nothing to draw.
std::string rank_chart(const scoring::PoolState& pool, const std::vector<long long>& pids, const std::string& id,
                       const std::string& title);

}  // namespace kp::pages
