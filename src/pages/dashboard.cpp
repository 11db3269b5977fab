/*
 * Builds the signed-in participant's dashboard from a single DashboardData, taken out of the pool
 * state for the session's pid. The handler bundles that data, the request and the viewer's
 * visibility into a CardContext, then walks the CARDS table; each build function returns finished
 * HTML, which lands in the left or right column. The champion, consensus and head-to-head cards
 * depend on the visibility and show a secret block while the predictions are hidden. The handler
 * has to turn away a pid without data before any card runs, because the cards and figures
 * dereference own unchecked.
 */
#include "pages/dashboard.hpp"

#include <nlohmann/json.hpp>

#include "pages/chances.hpp"
#include "pages/dashboard_cards.hpp"
#include "pages/frame.hpp"
#include "pages/rank_chart.hpp"
#include "pages/public_common.hpp"
#include "tournament/tournament.hpp"
#include "util/text.hpp"
#include "web/guards.hpp"
#include "web/render.hpp"

namespace kp::pages {

using namespace web;

namespace {

constexpr size_t CHAMPION_ROWS = 5;
constexpr size_t CONSENSUS_ROWS = 12;
constexpr size_t RECENT_MATCHES = 6;
constexpr size_t RANK_ROWS = 8;

// What every card may draw on.
struct CardContext {
    // All three are references to objects in the handler's frame, so a context must not outlive
    // that call.
    const DashboardData& data;
    const Request& req;
    const scoring::PredictionVisibility& visible;
};

// The pool's champion picks and its consensus are others' predictions taken together.
std::string champion_card(const CardContext& c) {
    // Asked for the stage as a whole, without a participant id, since the tally mixes everybody's
    // picks; compared_matches asks about one person instead.
    if (!c.visible.may_see(scoring::Stage::Knockout))
        return page("dash_card_champion", View().set("secret", secret_block(scoring::Stage::Knockout)));
    return page("dash_card_champion", View().set("rows", champion_rows(c.data, CHAMPION_ROWS)));
}

std::string consensus_card(const CardContext& c) {
    if (!c.visible.may_see(scoring::Stage::Group))
        return page("dash_card_consensus", View().set("secret", secret_block(scoring::Stage::Group)));
    const auto& records = c.data.consensus;
    const size_t n = records.size();
    // Copies the last min(n, 12) records: of 30 it starts at record 18, of 5 it takes all, and of
    // none the range is empty. The records run by group and index, so these are the last in that
    // order and not by date.
    const std::vector<ConsensusRecord> last(records.end() - std::ptrdiff_t(std::min(n, CONSENSUS_ROWS)), records.end());
    View v;
    v.set("has_rows", n > 0).set("rows", consensus_rows(group_consensus_rows(last), false));
    // n is the count of all played matches, not of the rows copied above; the scroll flag appears
    // from the thirteenth match on.
    v.set("scroll", n > CONSENSUS_ROWS).set("n", int(n));
    return page("dash_card_consensus", v);
}

// "2–1 (+3)" with the points only when there are any; "—" without a prediction.
std::string h2h_card_cell(const std::optional<Score>& pred, long long points) {
    std::string text = pred ? score_text(*pred) : std::string(EM_DASH);
    if (points > 0) text += " (+" + std::to_string(points) + ")";
    return text;
}
const char* h2h_card_class(long long points) { return points > 0 ? "fw-bold text-success" : "text-muted"; }

std::string h2h_card(const CardContext& c) {
    const auto h2h = head_to_head(c.data, c.req.query_value("pid"));
    View v;
    v.set("no_others", h2h.others.empty());
    // Nobody is compared when there are no other entries, or when pid names the viewer or someone
    // who is not on the board. The compare view then stays unset.
    if (h2h.compared) {
        const auto& own = *c.data.own;
        const auto& other = *h2h.compared;
        ViewList rows;
        bool secret = false;
        for (const auto& m : compared_matches(c.data, other, c.visible)) {
            // compared_matches decides secrecy per participant, so the flag is the same on every
            // row; collecting it here also means no secret block when no match has been played.
            secret = secret || m.other_secret;
            rows.push_back(View()
                               .set("own", h2h_card_cell(m.own, m.own_points)).set("own_cls", h2h_card_class(m.own_points))
                               .set("match", text::utf8_prefix(m.home, 3) + " " + m.result + " " + text::utf8_prefix(m.away, 3))
                               .set("other", m.other_secret ? "🔒" : h2h_card_cell(m.other, m.other_points))
                               .set("other_cls", h2h_card_class(m.other_points)));
        }
        View compare;
        compare.set("options", compare_options(h2h)).set("rows", rows);
        if (secret) compare.set("secret", secret_block(scoring::Stage::Group));
        compare.set("own_score", own.score).set("own_name", own.name).set("own_short", text::utf8_prefix(own.name, 12));
        compare.set("other_score", other.score).set("other_name", other.name)
            .set("other_short", text::utf8_prefix(other.name, 12));
        v.set("compare", compare);
    }
    return page("dash_card_h2h", v);
}

std::string points_card(const CardContext& c) {
    const auto& pts = c.data.pool->inputs.pts;
    ViewList all;
    for (const auto& grp : tournament::group_letters()) {
        // A group without results may have no key in the map, hence find and a skip.
        const auto played = c.data.pool->inputs.results.find(grp);
        if (played == c.data.pool->inputs.results.end()) continue;
        for (const auto& [idx, result] : played->second) {
            const Score* pred = c.data.own_pred(grp, idx);
            if (!pred || !result.complete()) continue;
            const auto& pair = tournament::GROUP_MATCHES.at(grp)[size_t(idx)];
            // The outcome serves twice: for the points and, as a number, as the index into KIND.
            // Its values must therefore stay 0, 1 and 2 in the order miss, right winner, exact.
            const auto outcome = scoring::match_outcome(*pred, result);
            const long long points = scoring::outcome_points(outcome, pts);
            static const char* const KIND[] = {"mis", "winnaar", "exact"};
            all.push_back(View()
                              .set("match", text::utf8_prefix(pair.home, 3) + " " + score_text(result) + " " +
                                                text::utf8_prefix(pair.away, 3))
                              .set("kind", KIND[int(outcome)]).set("earned", points > 0).set("points", points));
        }
    }
    ViewList recent;
    // Walks back from the end: with 10 rows collected it takes 9 down to 4. The min stops the loop
    // at the rows there are, so the unsigned index cannot wrap below zero.
    for (size_t i = 0; i < std::min(all.size(), RECENT_MATCHES); ++i) recent.push_back(all[all.size() - 1 - i]);
    return page("dash_card_points", View().set("rows", recent));
}

std::string chances_card(const CardContext& c) { return chance_card(*c.data.pool, shown_chances(*c.data.pool), c.data.own->id); }

std::string badges_card(const CardContext& c) { return page("dash_card_badges", View().set("badges", badge_views(c.data))); }

std::string ranks_card(const CardContext& c) {
    return page("dash_card_ranks", View()
                                       .set("has_rows", !c.data.board().empty())
                                       .set("rows", rank_rows(c.data, RANK_ROWS)));
}

// Rank and points after every match day and round so far; nothing before the first result.
std::string chart_card(const CardContext& c) {
    const std::string chart =
        rank_chart(*c.data.pool, {c.data.own->id}, "rank-chart", "Positie en punten van " + c.data.own->name);
    // An empty text still takes a place in the column, as a view with empty html.
    return chart.empty() ? "" : page("dash_card_chart", View().set("rank_chart", chart));
}

// The selected match: rgrp and ridx when they name a played match of the list, else the last one.
std::string reactions_card(const CardContext& c) {
    struct Played {
        std::string grp;
        int idx;
        std::string label;
    };
    std::vector<Played> played;
    for (const auto& r : c.data.consensus) {
        // The consensus holds one record per played group match, with indexes that pool_consensus
        // took from GROUP_MATCHES itself, so this lookup finds its pair.
        const auto& pair = tournament::GROUP_MATCHES.at(r.grp)[size_t(r.idx)];
        played.push_back({r.grp, r.idx, pair.home + " " + r.score + " " + pair.away});
    }
    View v;
    v.set("has_matches", !played.empty());
    if (played.empty()) return page("dash_card_reactions", v);
    // A pointer into played, taken only once the vector is filled; a later push_back could move
    // the elements and leave it dangling.
    const Played* selected = &played.back();
    const std::string rgrp = c.req.query_value("rgrp");
    const auto ridx = text::parse_int(c.req.query_value("ridx"));
    // Both parameters must match the same entry. A ridx that is no number, or a pair that names an
    // unplayed match, leaves the last match selected.
    for (const auto& p : played)
        if (p.grp == rgrp && ridx && p.idx == *ridx) selected = &p;
    ViewList options;
    for (const auto& p : played)
        options.push_back(View().set("value", p.grp + "," + std::to_string(p.idx)).set("label", p.label)
                              .set("selected", &p == selected));
    // idx goes out as text while my_pid stays a number; the script reading this config depends on
    // those types.
    const nlohmann::json config{{"grp", selected->grp}, {"idx", std::to_string(selected->idx)}, {"my_pid", c.data.own->id}};
    // The JSON ends up inside a script element, so it passes through json_for_script instead of
    // going out as dumped.
    v.set("matches", options).set("config", text::json_for_script(config.dump()));
    return page("dash_card_reactions", v);
}

// The cards in their column, top to bottom. A new card is one more line here.
enum class Column { Left, Right };
struct Card {
    Column column;
    // A plain function pointer, which lets the table below be constexpr.
    std::string (*build)(const CardContext&);
};
constexpr Card CARDS[] = {
    {Column::Left, chart_card},    {Column::Left, champion_card}, {Column::Left, consensus_card}, {Column::Left, h2h_card},
    {Column::Right, chances_card}, {Column::Right, points_card},  {Column::Right, badges_card},   {Column::Right, ranks_card},
    {Column::Right, reactions_card},
};

ViewList figures(const DashboardData& d) {
    const auto figure = [](std::string value, std::string label, const char* cls) {
        return View().set("value", std::move(value)).set("label", std::move(label)).set("cls", cls);
    };
    return {figure("#" + std::to_string(d.own->rank), "positie van " + std::to_string(d.n_total), "text-wk"),
            figure(std::to_string(d.own->score), "punten · max " + std::to_string(d.own->max_possible), "text-wk"),
            figure(std::to_string(d.exact), "exacte scores", "kp-gold-text"),
            figure(std::to_string(d.correct_w), "juiste winnaars", "text-primary")};
}

// The entry one place above, when it has more points.
std::optional<View> info_line(const DashboardData& d) {
    // Ranks count from 1 and the board from 0, so for rank 5 the entry above is at index 3. Rank 1
    // has nobody above and would index below the start.
    if (d.own->rank < 2) return std::nullopt;
    const auto& above = d.board()[size_t(d.own->rank - 2)];
    // On equal points there is no gap to report, so the line is left out.
    if (above.score <= d.own->score) return std::nullopt;
    return View().set("difference", above.score - d.own->score).set("name", above.name).set("rank", above.rank);
}

}  // namespace

// GET /dashboard?pid=<compared>&rgrp=<group>&ridx=<index>: the signed-in participant's figures and
// the pool's comparisons; login_required. Off the leaderboard: back to the home page.
Response dashboard(Request& req) {
    const auto pool = pool_state(req);
    const auto data = get_dashboard_data(pool, *req.session.pid);
    if (!data) return Response::redirect("/");

    const auto visible = prediction_visibility(req);
    const CardContext context{*data, req, visible};
    ViewList left, right;
    // One walk fills both columns, so the order within a column is the order in CARDS.
    for (const auto& card : CARDS)
        (card.column == Column::Left ? left : right).push_back(View().set("html", card.build(context)));
    View view;
    view.set("figures", figures(*data)).set("left", left).set("right", right);
    if (const auto info = info_line(*data)) view.set("info", *info);
    return render_page(req, "Dashboard", page("dashboard", view),
                       R"(<script src="/static/js/dashboard.js"></script><script src="/static/js/reactions.js"></script>)",
                       *pool);
}

}  // namespace kp::pages
