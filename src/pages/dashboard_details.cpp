/*
 * Answers the dashboard's detail requests. Each handler collects the participant's figures through
 * own_data(), goes back to "/" when there are none, fills its own template and hands the result to
 * detail_page() for the frame. The champion, consensus and head-to-head pages also ask
 * prediction_visibility() what the caller may see, and put a secret block or a lock where a
 * prediction must stay hidden. The figures carry the pool state they were made from, and the frame
 * takes its rank pill from that same state.
 */
#include "pages/dashboard_details.hpp"

#include "pages/dashboard_cards.hpp"
#include "pages/frame.hpp"
#include "pages/public_common.hpp"
#include "web/guards.hpp"
#include "web/render.hpp"

namespace kp::pages {

using namespace web;

namespace {

// The frame of every detail page: back to the dashboard, then one card.
Response detail_page(Request& req, const DashboardData& d, const char* title, const char* header, const std::string& body,
                     const std::string& before = "", const std::string& scripts = "") {
    View v;
    v.set("header", header).set("body", body).set("before", before);
    // Passing the data's own pool keeps the rank pill equal to the figures on the page; without it
    // render_page() would fetch the pool a second time, possibly after a change.
    return render_page(req, title, page("dash_detail", v), scripts, *d.pool);
}

// The dashboard's figures of the signed-in participant, or nothing (then the page goes home).
std::optional<DashboardData> own_data(const Request& req) { return get_dashboard_data(pool_state(req), *req.session.pid); }

// "2–1 (+3)", also with 0 points; "— (+0)" without a prediction.
std::string h2h_cell(const std::optional<Score>& pred, long long points) {
    // The parentheses make the choice before the text is joined, because + binds tighter than ?:.
    return (pred ? score_text(*pred) : std::string(EM_DASH)) + " (+" + std::to_string(points) + ")";
}
const char* h2h_class(const std::optional<Score>& pred, long long points) {
    // Tested before the points, so that a match without a prediction is muted and not red like a
    // wrong one.
    if (!pred) return "text-muted";
    return points > 0 ? "fw-bold text-success" : "text-danger";
}

// The key is compared with KoConsensus::round to collect a round's matches; the label is its
// heading.
struct RoundHead {
    const char* key;
    const char* label;
};
// The order here is the order of the sections on the consensus page. A match whose round equals
// none of these keys is not shown there.
constexpr RoundHead ROUND_HEADS[] = {{"r32", "⚽ Ronde van 32"}, {"r16", "🎯 Ronde van 16"}, {"qf", "🏅 Kwartfinale"},
                                     {"sf", "🥈 Halve finale"}, {"final", "🏆 Finale"}};

}  // namespace

// GET /dashboard/kampioen: every predicted champion with its share of the pool; login_required.
Response dashboard_kampioen(Request& req) {
    // own_data() dereferences the session's pid, so this handler, like the others here, needs a
    // signed-in participant.
    const auto d = own_data(req);
    if (!d) return Response::redirect("/");
    View v;
    v.set("n_total", d->n_total);
    // The view gets either the rows or the secret block, so the template never receives hidden
    // champions.
    if (prediction_visibility(req).may_see(scoring::Stage::Knockout)) v.set("rows", champion_rows(*d, std::nullopt));
    else v.set("secret", secret_block(scoring::Stage::Knockout));
    return detail_page(req, *d, "Meest voorspelde kampioen", "🏆 Meest voorspelde kampioen", page("dash_kampioen", v));
}

// GET /dashboard/consensus: the pool's predictions of every played match, group stage and
// knock-out rounds; login_required.
Response dashboard_consensus(Request& req) {
    const auto d = own_data(req);
    if (!d) return Response::redirect("/");
    const auto visible = prediction_visibility(req);
    View v;
    // The group stage and the knock-out rounds are judged separately: one can be open while the
    // other is still secret.
    if (visible.may_see(scoring::Stage::Group))
        v.set("has_group", !d->consensus.empty()).set("group", consensus_rows(group_consensus_rows(d->consensus), true));
    else
        v.set("group_secret", secret_block(scoring::Stage::Group));
    // Returns before ko_consensus() runs, so no knock-out figures reach the view while they are
    // secret.
    if (!visible.may_see(scoring::Stage::Knockout)) {
        v.set("ko_secret", secret_block(scoring::Stage::Knockout));
        return detail_page(req, *d, "Consensus per wedstrijd", "📊 Consensus per wedstrijd", page("dash_consensus", v));
    }
    const auto ko = ko_consensus(*d);
    ViewList rounds;
    for (const auto& head : ROUND_HEADS) {
        std::vector<ConsensusRow> rows;
        // Each round scans the whole list, which leaves its matches in the bracket order that
        // ko_consensus() gives.
        for (const auto& c : ko)
            if (c.round == head.key) rows.push_back({c.match, c.score, c.pct, c.own});
        // A round without a decided match gets no heading. With only r32 matches decided, the page
        // has one section.
        if (rows.empty()) continue;
        rounds.push_back(View().set("key", head.key).set("label", head.label).set("rows", consensus_rows(rows, true)));
    }
    v.set("rounds", rounds);
    return detail_page(req, *d, "Consensus per wedstrijd", "📊 Consensus per wedstrijd", page("dash_consensus", v));
}

// GET /dashboard/h2h?pid=<id>: the full comparison with one other participant; login_required.
Response dashboard_h2h(Request& req) {
    const auto d = own_data(req);
    if (!d) return Response::redirect("/");
    const auto h2h = head_to_head(*d, req.query_value("pid"));
    View v;
    v.set("options", compare_options(h2h));
    // Without somebody to compare with, the page shows just the choice of participants.
    if (h2h.compared) {
        const auto& own = *d->own;
        const auto& other = *h2h.compared;
        View compare;
        compare.set("own_score", own.score).set("own_name", own.name).set("other_score", other.score).set("other_name", other.name);
        ViewList rows;
        bool secret = false;
        for (const auto& m : compared_matches(*d, other, prediction_visibility(req))) {
            // One hidden prediction is enough to set this; the explanation then appears once for
            // the table and not per row.
            secret = secret || m.other_secret;
            // For a hidden prediction the lock replaces the points as well, and the class is the
            // neutral one: a number or a colour would give away whether the other participant was
            // right.
            rows.push_back(View()
                               .set("own", h2h_cell(m.own, m.own_points)).set("own_cls", h2h_class(m.own, m.own_points))
                               .set("match", m.home + " " + m.result + " " + m.away)
                               .set("other", m.other_secret ? "🔒" : h2h_cell(m.other, m.other_points))
                               .set("other_cls", m.other_secret ? "text-muted" : h2h_class(m.other, m.other_points)));
        }
        compare.set("rows", rows);
        if (secret) compare.set("secret", secret_block(scoring::Stage::Group));
        v.set("compare", compare);
    }
    // The empty text fills the `before` parameter, so that the script lands in the one after it.
    return detail_page(req, *d, "Head-to-head", "⚔️ Head-to-head vergelijking", page("dash_h2h", v), "",
                       R"(<script src="/static/js/dashboard.js"></script>)");
}

// GET /dashboard/badges: the six badges, earned or not; login_required.
Response dashboard_badges(Request& req) {
    const auto d = own_data(req);
    if (!d) return Response::redirect("/");
    return detail_page(req, *d, "Badges & prestaties", "🎖️ Mijn badges & prestaties", page("dash_badges", View().set("badges", badge_views(*d))));
}

// GET /dashboard/rangwisseling: own figures and every entry's movement since the standings
// snapshot; login_required.
Response dashboard_rangwisseling(Request& req) {
    const auto d = own_data(req);
    if (!d) return Response::redirect("/");
    const auto figure = [](std::string value, const char* label, const char* cls) {
        return View().set("value", std::move(value)).set("label", label).set("cls", cls);
    };
    // d->own can be dereferenced here because a participant without a leaderboard row was already
    // redirected above.
    const ViewList figures{figure("#" + std::to_string(d->own->rank), "Positie", "text-wk"),
                           figure(std::to_string(d->own->score), "Punten", "text-wk"),
                           figure(std::to_string(d->exact), "Exacte scores", "kp-gold-text"),
                           figure(std::to_string(d->correct_w), "Juiste winnaars", "text-primary"),
                           figure(std::to_string(d->n_total), "Deelnemers", ""),
                           figure(std::to_string(d->own->max_possible), "Max mogelijk", "")};
    const View table = View().set("has_rows", !d->board().empty()).set("rows", rank_rows(*d, std::nullopt));
    // The table is the card's body; the figures go in separately as `before`.
    return detail_page(req, *d, "Rangwisseling & statistieken", "📈 Rangwisseling & statistieken", page("dash_rangwisseling_table", table),
                       page("dash_rangwisseling", View().set("figures", figures)));
}

}  // namespace kp::pages
