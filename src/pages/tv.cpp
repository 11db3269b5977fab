#include "pages/tv.hpp"

#include <algorithm>

#include "pages/frame.hpp"
#include "pages/public_common.hpp"
#include "pages/rank_chart.hpp"
#include "tournament/tournament.hpp"
#include "util/clock.hpp"
#include "util/timefmt.hpp"
#include "web/render.hpp"

namespace kp::pages {

using namespace web;
using scoring::PoolState;
using scoring::RankHistory;

namespace {

// What fits on a wall screen read from across the room.
constexpr size_t TOP_ROWS = 10;
constexpr size_t NAMES_PER_MATCH = 5;

// Today's group matches, or the next match day's when today has none. Who predicted a score
// exactly is shown once the group predictions are no longer secret.
View match_day(const std::string& today, const PoolState& pool, const RankHistory& history, bool show_exact) {
    const auto schedule = tournament::schedule_by_date();
    const auto day = std::find_if(schedule.begin(), schedule.end(), [&](const auto& d) { return d.first >= today; });
    View v;
    if (day == schedule.end()) return v.set("title", "Vandaag").set("none", true);
    v.set("title", day->first == today ? std::string("Vandaag")
                                       : "Volgende speeldag: " + timefmt::weekday_day_month(timefmt::parse_date(day->first)));
    ViewList rows;
    for (const auto& m : day->second) {
        View r;
        r.set("time", m.time).set("grp", m.grp).set("home", m.home_d).set("away", m.away_d);
        const auto g = pool.inputs.results.find(m.grp);
        if (g != pool.inputs.results.end())
            if (const auto s = g->second.find(m.idx); s != g->second.end()) {
                r.set("played", true).set("score", score_text(s->second));
                const auto hits = history.exact_hits.find({m.grp, m.idx});
                const size_t exact = hits == history.exact_hits.end() ? 0 : hits->second.size();
                r.set("has_exact", show_exact && exact > 0).set("exact", int(exact));
            }
        rows.push_back(std::move(r));
    }
    return v.set("matches", rows);
}

// Places gained since the checkpoint before the last one; 0 without one.
int climb(const std::vector<scoring::Standing>& s) {
    return s.size() < 2 ? 0 : s[s.size() - 2].rank - s.back().rank;
}
long long gained(const std::vector<scoring::Standing>& s) {
    return s.size() < 2 ? s.back().score : s.back().score - s[s.size() - 2].score;
}

ViewList top_rows(const PoolState& pool, const RankHistory& history) {
    ViewList rows;
    for (size_t i = 0; i < pool.board.size() && i < TOP_ROWS; ++i) {
        const auto& e = pool.board[i];
        const std::string m = medal(e.rank);
        View r;
        r.set("rank", e.rank).set("has_medal", !m.empty()).set("medal", m).set("name", e.name).set("score", e.score);
        if (const auto* s = history.of(e.id)) {
            const int c = climb(*s);
            r.set("up", c > 0).set("down", c < 0).set("moved", std::to_string(std::abs(c)));
        }
        rows.push_back(std::move(r));
    }
    return rows;
}

// Names of the participants who predicted a match exactly, best placed first.
View exact_names(const PoolState& pool, const std::vector<long long>& pids) {
    std::vector<const scoring::LeaderboardEntry*> hits;
    for (long long pid : pids)
        if (const auto* e = pool.entry(pid)) hits.push_back(e);
    std::sort(hits.begin(), hits.end(), [](const auto* a, const auto* b) { return a->rank < b->rank; });
    std::string names;
    for (size_t i = 0; i < hits.size() && i < NAMES_PER_MATCH; ++i) names += (i ? ", " : "") + hits[i]->name;
    const size_t more = hits.size() > NAMES_PER_MATCH ? hits.size() - NAMES_PER_MATCH : 0;
    return View().set("names", names).set("has_more", more > 0).set("more", int(more));
}

// The last checkpoint with a result: who climbed most, who scored most, who had a score exactly.
View highlights(const PoolState& pool, const RankHistory& history, bool show_exact) {
    View v;
    if (history.checkpoints.empty()) return v.set("none", true);
    const auto& at = history.checkpoints.back();
    v.set("label", checkpoint_long(at));
    const scoring::LeaderboardEntry *climber = nullptr, *topper = nullptr;
    int best_climb = 0;
    long long best_gain = 0;
    // The board is in rank order, so the first of equals is the better placed one.
    for (const auto& e : pool.board) {
        const auto* s = history.of(e.id);
        if (!s) continue;
        if (const int c = climb(*s); c > best_climb) best_climb = c, climber = &e;
        if (const long long g = gained(*s); g > best_gain) best_gain = g, topper = &e;
    }
    if (climber) {
        const auto& s = *history.of(climber->id);
        v.set("climber", View().set("name", climber->name).set("from", s[s.size() - 2].rank).set("to", s.back().rank)
                             .set("places", best_climb));
    }
    if (topper) v.set("topper", View().set("name", topper->name).set("points", best_gain));

    if (!show_exact) return v.set("exact_secret", secret_notice(scoring::Stage::Group));
    ViewList exact;
    if (!at.day.empty())
        for (const auto& [date, matches] : tournament::schedule_by_date()) {
            if (date != at.day) continue;
            for (const auto& m : matches) {
                const auto hits = history.exact_hits.find({m.grp, m.idx});
                const auto g = pool.inputs.results.find(m.grp);
                if (hits == history.exact_hits.end() || g == pool.inputs.results.end() || !g->second.count(m.idx)) continue;
                exact.push_back(exact_names(pool, hits->second).set("match", m.home_d + " – " + m.away_d)
                                    .set("score", score_text(g->second.at(m.idx))));
            }
        }
    v.set("exact", exact).set("has_exact", !exact.empty()).set("no_exact", !at.day.empty() && exact.empty());
    return v;
}

}  // namespace

// GET /tv: public; a page for a shared screen with today's matches, the top of the standings and
// the highlights of the latest match day. Its own document without the site's frame; its script
// loads it anew every minute.
Response tv(Request& req) {
    const auto pool = pool_state(req);
    const auto history = pool->history();
    const auto now = clock::now();
    const bool show_exact = prediction_visibility(req).may_see(scoring::Stage::Group);
    View view;
    view.set("date", timefmt::weekday_day_month_year(now)).set("time", timefmt::iso_minutes(now).substr(11));
    view.set("day", match_day(timefmt::date(now), *pool, *history, show_exact));
    view.set("top", top_rows(*pool, *history)).set("empty", pool->board.empty());
    view.set("highlights", highlights(*pool, *history, show_exact));
    return Response::html(page("tv", view));
}

}  // namespace kp::pages
