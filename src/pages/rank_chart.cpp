/*
 * Turns the rank history of chosen participants into the data of an SVG chart and renders it.
 * rank_chart keeps the ids that are on the leaderboard, and rank_chart_view places them:
 * checkpoints get equal slots from left to right, RankAxis maps rank 1 to the top and the worst
 * drawn rank to the bottom, and each line becomes a point list with dots. A chart with one line
 * also gets bars for the points, on a scale of their own.
 */
#include "pages/rank_chart.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "util/timefmt.hpp"
#include "web/render.hpp"
#include "web/rows.hpp"

namespace kp::pages {

using web::RowTemplate;
using web::RowValue;
using web::View;
using web::ViewList;

namespace {

struct Round {
    const char* key;
    const char* short_name;
    const char* long_name;
};
constexpr Round CHART_ROUNDS[] = {{"r32", "R32", "Ronde van 32"}, {"r16", "R16", "Ronde van 16"}, {"qf", "KF", "Kwartfinale"},
                            {"sf", "HF", "Halve finale"},   {"final", "F", "Finale"}};

const Round* round_named(const std::string& key) {
    for (const auto& r : CHART_ROUNDS)
        if (key == r.key) return &r;
    return nullptr;
}

// Colours that stay apart on white and for the common colour-vision deficiencies.
constexpr const char* PALETTE[] = {"#4e79a7", "#f28e2b", "#e15759", "#76b7b2", "#59a14f",
                                   "#edc948", "#b07aa1", "#ff9da7", "#9c755f", "#6f6f6f"};

// The drawing area inside the view box; the right margin holds the points axis of a single line.
constexpr double WIDTH = 640, HEIGHT = 240, LEFT = 48, TOP = 14, BOTTOM = 34;
constexpr double RIGHT_PLAIN = 14, RIGHT_POINTS = 56;
// Up to this many places the rank axis is linear; beyond it logarithmic, so that the top of a
// large pool stays apart instead of sharing the top pixels of the chart.
constexpr int LINEAR_RANKS = 20;
// Rank labels closer than this would overlap at the phone's larger label size.
constexpr double MIN_TICK_GAP = 24;

std::string num(double v) {
    // The digits of printf's "%.1f", without its cost per call (a chart has hundreds).
    char buf[32];
    // std::to_chars ignores the locale, so the decimal mark stays the point that SVG needs; 32
    // characters are ample for coordinates of this size.
    const auto end = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 1).ptr;
    return std::string(buf, end);
}

struct RankAxis {
    int worst;
    double top, height;
    bool logarithmic() const { return worst > LINEAR_RANKS; }
    // Rank 1 gives f = 0 and the worst rank f = 1. With worst = 100 the scale is logarithmic and
    // rank 10 lies halfway: log 10 / log 100 = 0.5. `worst` must be at least 2, since 1 would
    // divide by zero in both branches.
    double y(int rank) const {
        const double f = logarithmic() ? std::log(double(rank)) / std::log(double(worst))
                                       : double(rank - 1) / double(worst - 1);
        return top + f * height;
    }
    // Candidate ranks to label, rising from 1. For worst = 100 they are 1, 2, 5, 10, 20, 50, 100.
    // For worst = 12 the step is 2, the first with (12 - 1) / step <= 5 in whole numbers, giving
    // 1, 2, 4, 6, 8, 10, 12. The caller drops those that come too close together.
    std::vector<int> ticks() const {
        std::vector<int> out{1};
        if (logarithmic()) {
            for (int decade = 1; decade <= worst; decade *= 10)
                for (int m : {1, 2, 5})
                    if (const int t = decade * m; t > 1 && t <= worst) out.push_back(t);
            return out;
        }
        int step = 1;
        for (int s : {1, 2, 5, 10})
            if ((worst - 1) / s <= 5) {
                step = s;
                break;
            }
        for (int t = step; t <= worst; t += step)
            if (t > 1) out.push_back(t);
        return out;
    }
};

}  // namespace

std::string checkpoint_short(const scoring::Checkpoint& c) {
    if (const Round* r = round_named(c.round)) return r->short_name;
    if (c.day.size() != 10) return c.day;
    // A day such as "2026-06-18" is cut at fixed positions, and std::stoi drops the leading zero:
    // "18/6".
    return std::to_string(std::stoi(c.day.substr(8, 2))) + "/" + std::to_string(std::stoi(c.day.substr(5, 2)));
}

std::string checkpoint_long(const scoring::Checkpoint& c) {
    if (const Round* r = round_named(c.round)) return r->long_name;
    return timefmt::weekday_day_month(timefmt::parse_date(c.day));
}

std::optional<View> rank_chart_view(const scoring::RankHistory& history, const std::vector<ChartLine>& lines,
                                    const std::string& id, const std::string& title) {
    const size_t n = history.checkpoints.size();
    struct Drawn {
        const ChartLine* line;
        const std::vector<scoring::Standing>* standings;
    };
    // Holds pointers into `lines` and `history`, which outlive this call. Colours go by position
    // in this list, so a participant without history uses up none.
    std::vector<Drawn> drawn;
    for (const auto& line : lines)
        if (const auto* s = history.of(line.pid)) drawn.push_back({&line, s});
    if (n == 0 || drawn.empty()) return std::nullopt;

    const bool with_points = drawn.size() == 1;
    const double right = with_points ? RIGHT_POINTS : RIGHT_PLAIN;
    const double plot_w = WIDTH - LEFT - right, plot_h = HEIGHT - TOP - BOTTOM;
    const double step = plot_w / double(n);
    // The middle of slot i: with one line and four checkpoints the slots are 536 / 4 = 134 wide,
    // and the first point lies at 48 + 67 = 115.
    const auto x = [&](size_t i) { return LEFT + (double(i) + 0.5) * step; };

    // The starting values keep later divisions defined: 2 for the rank axis when everyone stays
    // first, 1 for the bars when all scores are 0.
    int worst = 2;
    long long best_score = 1;
    for (const auto& d : drawn)
        for (const auto& s : *d.standings) {
            worst = std::max(worst, s.rank);
            best_score = std::max(best_score, s.score);
        }
    const RankAxis axis{worst, TOP, plot_h};

    ViewList yticks;
    // Starts a full gap above the drawing, so that the first tick, rank 1, passes the test below.
    double last_y = -MIN_TICK_GAP;
    for (int t : axis.ticks()) {
        const double y = axis.y(t);
        if (y - last_y < MIN_TICK_GAP) continue;
        last_y = y;
        yticks.push_back(View().set("y", num(y)).set("label_y", num(y + 4)).set("label", "#" + std::to_string(t)));
    }

    // Labels of at most about a dozen checkpoints, always the last one.
    const size_t every = (n + 11) / 12;
    ViewList xticks;
    for (size_t i = 0; i < n; ++i) {
        const bool last = i + 1 == n;
        // Skips labels off the interval and those too near the last one. With n = 30, `every` is
        // 3: indexes 0, 3 and so on up to 24 are labelled, 27 is dropped because only 2 steps
        // remain to 29, and 29 is kept as the last.
        if (!last && (i % every != 0 || n - 1 - i < every)) continue;
        xticks.push_back(View().set("x", num(x(i))).set("label", checkpoint_short(history.checkpoints[i])));
    }

    ViewList series, legend;
    for (size_t li = 0; li < drawn.size(); ++li) {
        const auto& [line, standings] = drawn[li];
        const char* colour = PALETTE[li % std::size(PALETTE)];
        // A dot per checkpoint, hundreds per chart: written as rows, not as template data.
        static const RowTemplate dot_template(web::template_text("rank_chart_dot"), {"cx", "cy", "tip"});
        std::string points, dots;
        for (size_t i = 0; i < n; ++i) {
            // Standings run parallel to the checkpoints: index i is the standing after checkpoint
            // i, so both lists need the same length.
            const auto& s = (*standings)[i];
            const std::string px = num(x(i)), py = num(axis.y(s.rank));
            points += (i ? " " : "") + px + "," + py;
            const std::string tip = line->name + " — na " + checkpoint_long(history.checkpoints[i]) + ": #" +
                                    std::to_string(s.rank) + ", " + std::to_string(s.score) + " punten";
            const RowValue row[] = {px, py, tip};
            dot_template.render(dots, row);
        }
        const auto& now = standings->back();
        series.push_back(View().set("colour", colour).set("points", points).set("dots", dots));
        legend.push_back(View().set("colour", colour).set("name", line->name).set("rank", now.rank).set("score", now.score));
    }

    View v;
    v.set("id", id).set("title", title).set("w", num(WIDTH)).set("h", num(HEIGHT));
    v.set("left", num(LEFT)).set("right", num(WIDTH - right)).set("bottom", num(HEIGHT - BOTTOM));
    v.set("xlabel_y", num(HEIGHT - BOTTOM + 22)).set("ylabel_x", num(LEFT - 6));
    v.set("yticks", yticks).set("xticks", xticks).set("series", series).set("legend", legend);
    v.set("logarithmic", axis.logarithmic()).set("single", with_points);
    if (with_points) {
        const auto& standings = *drawn[0].standings;
        static const RowTemplate bar_template(web::template_text("rank_chart_bar"), {"x", "y", "w", "h"});
        std::string bars;
        // At most 18 wide, and less when slots are narrow: 40 checkpoints give slots of 13.4 and
        // bars of about 8.
        const double bar_w = std::min(18.0, step * 0.6);
        const std::string bar_width = num(bar_w);
        for (size_t i = 0; i < n; ++i) {
            // Bars grow up from the bottom edge: the best score fills plot_h, and half that score
            // gives half the height, with its top edge at TOP + plot_h / 2.
            const double h = plot_h * double(standings[i].score) / double(best_score);
            const std::string bx = num(x(i) - bar_w / 2), by = num(TOP + plot_h - h), bh = num(h);
            const RowValue row[] = {bx, by, bar_width, bh};
            bar_template.render(bars, row);
        }
        v.set("bars", bars).set("points_x", num(WIDTH - right + 6)).set("points_top", num(TOP + 4));
        v.set("points_bottom", num(TOP + plot_h + 4)).set("best_score", best_score);
    }
    return v;
}

std::string rank_chart(const scoring::PoolState& pool, const std::vector<long long>& pids, const std::string& id,
                       const std::string& title) {
    std::vector<ChartLine> lines;
    for (long long pid : pids)
        if (const auto* e = pool.entry(pid)) lines.push_back({pid, e->name});
    // Checked first, so the history is not requested when none of the ids is on the leaderboard.
    if (lines.empty()) return "";
    const auto view = rank_chart_view(*pool.history(), lines, id, title);
    return view ? web::page("rank_chart", *view) : "";
}

}  // namespace kp::pages
