#include "pages/profile.hpp"

#include <array>

#include "pages/frame.hpp"
#include "pages/public_common.hpp"
#include "pages/rank_chart.hpp"
#include "storage/participants.hpp"
#include "storage/predictions.hpp"
#include "tournament/tournament.hpp"
#include "util/maps.hpp"
#include "util/text.hpp"
#include "web/render.hpp"
#include "web/rows.hpp"

namespace kp::pages {

using namespace web;
using scoring::Outcome;
using scoring::PointsTable;

namespace {

const char* outcome_class(Outcome o) {
    switch (o) {
        case Outcome::Exact: return "kp-exact";
        case Outcome::Winner: return "kp-tendency";
        case Outcome::None: break;
    }
    return "kp-wrong";
}

enum ProfileField { G_HOME, G_AWAY, G_HAS_PRED, G_PRED, G_HAS_RESULT, G_RESULT, G_CLS, G_SCORED, G_EARNED, G_POINTS, G_BADGE,
                  PROFILE_FIELD_COUNT };
const std::vector<std::string> PROFILE_FIELDS{"home",   "away",   "has_pred", "pred",   "has_result", "result",
                                            "cls",    "scored", "earned",   "points", "badge"};
enum PositionField { P_POS, P_PRED, P_MARKED, P_RIGHT, P_SHOW_ACTUAL, P_ACTUAL, P_EARNED, P_POINTS, POSITION_FIELD_COUNT };
const std::vector<std::string> POSITION_FIELDS{"pos", "pred", "marked", "right", "show_actual", "actual", "earned", "points"};

View group_card(const std::string& grp, const ScoresByGroup& preds, const RankingMap& pred_rankings,
                const scoring::SharedInputs& actual) {
    static const RowTemplate match_template(template_text("profile_match_row"), PROFILE_FIELDS);
    static const RowTemplate position_template(template_text("profile_position_row"), POSITION_FIELDS);
    const PointsTable& pts = actual.pts;
    const GroupScores* own = find_in(preds, grp);
    const GroupScores* played = find_in(actual.results, grp);
    long long match_pts = 0, pos_pts = 0;

    std::string matches;
    const auto& pairs = tournament::GROUP_MATCHES_D.at(grp);
    for (int i = 0; i < tournament::MATCHES_PER_GROUP; ++i) {
        const Score* pred = own ? find_in(*own, i) : nullptr;
        const Score* result = played ? find_in(*played, i) : nullptr;
        const bool has_pred = pred && pred->complete(), has_result = result && result->complete();
        const std::string pred_text = has_pred ? score_text(*pred) : "", result_text = has_result ? score_text(*result) : "";
        std::array<RowValue, PROFILE_FIELD_COUNT> m;
        m[G_HOME] = pairs[size_t(i)].home;
        m[G_AWAY] = pairs[size_t(i)].away;
        m[G_HAS_PRED] = has_pred;
        m[G_PRED] = pred_text;
        m[G_HAS_RESULT] = has_result;
        m[G_RESULT] = result_text;
        if (has_pred && has_result) {
            const Outcome o = scoring::match_outcome(*pred, *result);
            const long long p = scoring::outcome_points(o, pts);
            match_pts += p;
            m[G_CLS] = outcome_class(o);
            m[G_SCORED] = true;
            m[G_POINTS] = p;
            m[G_EARNED] = p > 0;
            m[G_BADGE] = p >= pts.at("exact_score") ? "text-bg-success" : "text-bg-warning";
        }
        match_template.render(matches, m);
    }

    std::string positions;
    const Ranking* predicted = find_in(pred_rankings, grp);
    const Ranking* ranking = find_in(actual.rankings, grp);
    for (int pos = 0; pos < 4; ++pos) {
        const std::string p = predicted && size_t(pos) < predicted->size() ? (*predicted)[size_t(pos)] : "";
        const std::string a = ranking && size_t(pos) < ranking->size() ? (*ranking)[size_t(pos)] : "";
        const long long points = scoring::position_points(pos, p, a, pts);
        pos_pts += points;
        const std::string shown = p.empty() ? "—" : p;
        std::array<RowValue, POSITION_FIELD_COUNT> r;
        r[P_POS] = pos + 1;
        r[P_PRED] = shown;
        r[P_MARKED] = !p.empty() && !a.empty();
        r[P_RIGHT] = !p.empty() && p == a;
        r[P_SHOW_ACTUAL] = !a.empty() && a != shown;
        r[P_ACTUAL] = a;
        r[P_EARNED] = points > 0;
        r[P_POINTS] = points;
        position_template.render(positions, r);
    }

    const long long total = match_pts + pos_pts;
    View v;
    v.set("grp", grp).set("matches", std::move(matches)).set("positions", std::move(positions));
    v.set("has_total", total > 0).set("total", total).set("match_pts", match_pts).set("pos_pts", pos_pts);
    return v;
}

struct ProfileRound {
    const char* name;
    const char* key;
    std::vector<int> ids;
};

const std::vector<ProfileRound>& rounds() {
    static const std::vector<ProfileRound> defs = [] {
        std::vector<ProfileRound> d{{"Ronde van 32", "r32", {}}, {"Ronde van 16", "r16", {}}, {"Kwartfinale", "qf", {}},
                                {"Halve finale", "sf", {}}, {"Finale", "final", {}}};
        for (int mid : tournament::ko_match_ids()) {
            const std::string r = tournament::round_of(mid);
            for (auto& def : d)
                if (r == def.key) def.ids.push_back(mid);
        }
        return d;
    }();
    return defs;
}

struct KoTally {
    int correct = 0, decided = 0;
};

enum KoField { K_NAME1, K_NAME2, K_HAS_PRED_GOALS, K_PRED, K_PEN, K_HAS_RESULT_GOALS, K_RESULT, K_PRED_WINNER, K_DECIDED,
               K_HIT, K_ACTUAL, K_SCORED, K_EARNED, K_POINTS, KO_FIELD_COUNT };
const std::vector<std::string> KO_FIELDS{"name1",       "name2",  "has_pred_goals", "pred",   "pen",
                                         "has_result_goals", "result", "pred_winner", "decided", "hit",
                                         "actual",      "scored", "earned",         "points"};

void ko_row(std::string& out, int mid, const KoMap& preds, const KoMap& results, const PointsTable& pts, KoTally& tally,
            long long& earned) {
    static const RowTemplate row_template(template_text("profile_ko_row"), KO_FIELDS);
    std::array<RowValue, KO_FIELD_COUNT> r;
    std::string name1, name2;
    if (const auto* m = tournament::r32_match(mid)) {
        name1 = m->label1;
        name2 = m->label2;
    } else if (const auto km = tournament::ko_match(mid)) {
        name1 = std::to_string(km->src1);
        name2 = std::to_string(km->src2);
    }
    r[K_NAME1] = name1;
    r[K_NAME2] = name2;
    static const KoRecord none;
    const KoRecord* pred = find_in(preds, mid);
    const KoRecord* res = find_in(results, mid);
    const KoRecord& p = pred ? *pred : none;
    const bool goals = p.h && p.a;
    const std::string pred_text = goals ? score_text(Score{p.h, p.a}) : "?–?";
    const std::string result_text = res ? score_text(Score{res->h, res->a}) : "";
    r[K_HAS_PRED_GOALS] = goals;
    r[K_PRED] = pred_text;
    r[K_PEN] = !p.pen.empty();
    r[K_HAS_RESULT_GOALS] = res && res->h && res->a;
    r[K_RESULT] = result_text;
    r[K_PRED_WINNER] = p.winner.empty() ? std::string_view("—") : std::string_view(p.winner);
    const std::string actual = res ? res->winner : "";
    if (!actual.empty()) {
        ++tally.decided;
        const bool right = p.winner == actual;
        if (right) ++tally.correct;
        r[K_DECIDED] = true;
        r[K_HIT] = right;
        r[K_ACTUAL] = actual;
        if (!p.winner.empty()) {
            const long long points = scoring::ko_points(mid, p.winner, actual, pts);
            earned += points;
            r[K_SCORED] = true;
            r[K_EARNED] = right;
            r[K_POINTS] = points;
        }
    }
    row_template.render(out, r);
}

View round_card(const ProfileRound& def, const KoMap& preds, const KoMap& results, const PointsTable& pts, KoTally& total) {
    KoTally tally;
    long long earned = 0;
    std::string left, right;
    for (size_t i = 0; i < def.ids.size(); ++i)
        // The round of 32 is split in two columns: 73-80 and 81-88.
        ko_row(def.ids.size() == 16 && i >= 8 ? right : left, def.ids[i], preds, results, pts, tally, earned);
    total.correct += tally.correct;
    total.decided += tally.decided;
    ViewList columns{View().set("rows", std::move(left))};
    if (!right.empty()) columns.push_back(View().set("rows", std::move(right)));
    View v;
    v.set("name", def.name).set("columns", columns).set("split", columns.size() > 1);
    v.set("has_earned", earned > 0).set("earned_pts", earned).set("per_duel", pts.count(def.key) ? pts.at(def.key) : 0);
    v.set("has_decided", tally.decided > 0).set("correct", tally.correct).set("decided_n", tally.decided);
    return v;
}

}  // namespace

// GET /deelnemer/<pid>: public; any existing participant, approved or not. Unknown id -> /stand.
Response deelnemer(Request& req) {
    const auto pid = text::parse_int(req.params.at(0));
    const auto person = pid ? storage::get_participant_by_id(*pid) : std::nullopt;
    if (!person) {
        req.session.flash("warning", "Niet gevonden.");
        return Response::redirect("/stand");
    }
    const auto pool = pool_state(req);
    const auto& actual = pool->inputs;
    const auto preds = storage::get_match_preds(person->id);
    const auto pred_rankings = storage::get_group_preds(person->id);
    const auto ko_preds = storage::get_ko_preds(person->id);
    const auto ko_results = storage::get_ko_results();
    const long long score = scoring::score_predictions({preds, pred_rankings, storage::ko_preds_winners(person->id)}, actual);

    View view;
    view.set("name", person->name).set("score", score);
    // Secret predictions give way to the notice; how many there are stays visible.
    const auto visible = prediction_visibility(req);
    const auto* entry = pool->entry(person->id);
    if (visible.may_see(scoring::Stage::Group, person->id)) {
        ViewList groups;
        for (const auto& grp : tournament::group_letters()) groups.push_back(group_card(grp, preds, pred_rankings, actual));
        view.set("groups", groups);
    } else {
        const std::string done = entry ? std::to_string(entry->match_done) + "/" + std::to_string(tournament::NUM_GROUP_MATCHES) + " wedstrijden ingevuld" : "";
        view.set("groups_secret", secret_block(scoring::Stage::Group, done));
    }
    if (visible.may_see(scoring::Stage::Knockout, person->id)) {
        KoTally total;
        std::vector<View> cards;
        for (const auto& def : rounds()) cards.push_back(round_card(def, ko_preds, ko_results, actual.pts, total));
        if (total.decided > 0) cards.back().set("ko_total", View().set("correct", total.correct).set("decided", total.decided));
        view.set("ko_rows", ViewList{View().set("cards", ViewList{cards[0].set("col", "col-12")}),
                                     View().set("cards", ViewList{cards[1].set("col", "col-lg-6"), cards[2].set("col", "col-lg-6")}),
                                     View().set("cards", ViewList{cards[3].set("col", "col-lg-6"), cards[4].set("col", "col-lg-6")})});
    } else {
        const std::string done = entry ? std::to_string(entry->ko_done) + "/" + std::to_string(tournament::NUM_KO_MATCHES) + " KO-duels ingevuld" : "";
        view.set("ko_secret", secret_block(scoring::Stage::Knockout, done));
    }
    const std::string chart = rank_chart(*pool, {person->id}, "rank-chart", "Positie en punten van " + person->name);
    view.set("has_chart", !chart.empty()).set("rank_chart", chart);
    return render_page(req, person->name, page("profile", view), "", *pool);
}

}  // namespace kp::pages
