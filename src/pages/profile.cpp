#include "pages/profile.hpp"

#include "pages/public_common.hpp"
#include "storage/participants.hpp"
#include "storage/predictions.hpp"
#include "tournament/tournament.hpp"
#include "util/text.hpp"
#include "web/render.hpp"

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

template <class Map, class Key>
const typename Map::mapped_type* find_in(const Map& m, const Key& k) {
    const auto it = m.find(k);
    return it == m.end() ? nullptr : &it->second;
}

View group_card(const std::string& grp, const ScoresByGroup& preds, const RankingMap& pred_rankings,
                const scoring::SharedInputs& actual) {
    const PointsTable& pts = actual.pts;
    const GroupScores* own = find_in(preds, grp);
    const GroupScores* played = find_in(actual.results, grp);
    long long match_pts = 0, pos_pts = 0;

    ViewList matches;
    const auto& pairs = tournament::GROUP_MATCHES_D.at(grp);
    for (int i = 0; i < tournament::MATCHES_PER_GROUP; ++i) {
        const Score* pred = own ? find_in(*own, i) : nullptr;
        const Score* result = played ? find_in(*played, i) : nullptr;
        const bool has_pred = pred && pred->complete(), has_result = result && result->complete();
        View m;
        m.set("home", pairs[size_t(i)].home).set("away", pairs[size_t(i)].away);
        m.set("has_pred", has_pred).set("has_result", has_result);
        if (has_pred) m.set("pred", score_text(*pred));
        if (has_result) m.set("result", score_text(*result));
        if (has_pred && has_result) {
            const Outcome o = scoring::match_outcome(*pred, *result);
            const long long p = scoring::outcome_points(o, pts);
            match_pts += p;
            m.set("cls", outcome_class(o)).set("scored", true).set("points", p).set("earned", p > 0);
            m.set("badge", p >= pts.at("exact_score") ? "text-bg-success" : "text-bg-warning");
        }
        matches.push_back(std::move(m));
    }

    ViewList positions;
    const Ranking* predicted = find_in(pred_rankings, grp);
    const Ranking* ranking = find_in(actual.rankings, grp);
    for (int pos = 0; pos < 4; ++pos) {
        const std::string p = predicted && size_t(pos) < predicted->size() ? (*predicted)[size_t(pos)] : "";
        const std::string a = ranking && size_t(pos) < ranking->size() ? (*ranking)[size_t(pos)] : "";
        const long long points = scoring::position_points(pos, p, a, pts);
        pos_pts += points;
        const std::string shown = p.empty() ? "—" : p;
        positions.push_back(View().set("pos", pos + 1).set("pred", shown)
                                .set("marked", !p.empty() && !a.empty()).set("right", !p.empty() && p == a)
                                .set("show_actual", !a.empty() && a != shown).set("actual", a)
                                .set("earned", points > 0).set("points", points));
    }

    const long long total = match_pts + pos_pts;
    View v;
    v.set("grp", grp).set("matches", matches).set("positions", positions);
    v.set("has_total", total > 0).set("total", total).set("match_pts", match_pts).set("pos_pts", pos_pts);
    return v;
}

struct RoundDef {
    const char* name;
    const char* key;
    std::vector<int> ids;
};

const std::vector<RoundDef>& rounds() {
    static const std::vector<RoundDef> defs = [] {
        std::vector<RoundDef> d{{"Ronde van 32", "r32", {}}, {"Ronde van 16", "r16", {}}, {"Kwartfinale", "qf", {}},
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

View ko_row(int mid, const KoMap& preds, const KoMap& results, const PointsTable& pts, KoTally& tally, long long& earned) {
    View r;
    if (const auto* m = tournament::r32_match(mid)) r.set("name1", m->label1).set("name2", m->label2);
    else if (const auto km = tournament::ko_match(mid)) r.set("name1", std::to_string(km->src1)).set("name2", std::to_string(km->src2));
    static const KoRecord none;
    const KoRecord* pred = find_in(preds, mid);
    const KoRecord* res = find_in(results, mid);
    const KoRecord& p = pred ? *pred : none;
    const bool goals = p.h && p.a;
    r.set("has_pred_goals", goals).set("pred", goals ? score_text(Score{p.h, p.a}) : "?–?").set("pen", !p.pen.empty());
    r.set("has_result_goals", res && res->h && res->a).set("result", res ? score_text(Score{res->h, res->a}) : "");
    r.set("pred_winner", p.winner.empty() ? "—" : p.winner);
    const std::string actual = res ? res->winner : "";
    if (!actual.empty()) {
        ++tally.decided;
        const bool right = p.winner == actual;
        if (right) ++tally.correct;
        r.set("decided", true).set("hit", right).set("actual", actual);
        if (!p.winner.empty()) {
            const long long points = scoring::ko_points(mid, p.winner, actual, pts);
            earned += points;
            r.set("scored", true).set("earned", right).set("points", points);
        }
    }
    return r;
}

View round_card(const RoundDef& def, const KoMap& preds, const KoMap& results, const PointsTable& pts, KoTally& total) {
    KoTally tally;
    long long earned = 0;
    ViewList left, right;
    for (size_t i = 0; i < def.ids.size(); ++i) {
        View row = ko_row(def.ids[i], preds, results, pts, tally, earned);
        // The round of 32 is split in two columns: 73-80 and 81-88.
        (def.ids.size() == 16 && i >= 8 ? right : left).push_back(std::move(row));
    }
    total.correct += tally.correct;
    total.decided += tally.decided;
    ViewList columns{View().set("rows", left)};
    if (!right.empty()) columns.push_back(View().set("rows", right));
    View v;
    v.set("name", def.name).set("columns", columns).set("split", !right.empty());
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
    const auto pool = web::pool_state(req);
    const auto& actual = pool->inputs;
    const auto preds = storage::get_match_preds(person->id);
    const auto pred_rankings = storage::get_group_preds(person->id);
    const auto ko_preds = storage::get_ko_preds(person->id);
    const auto ko_results = storage::get_ko_results();
    const long long score = scoring::score_predictions({preds, pred_rankings, storage::ko_preds_winners(person->id)}, actual);

    ViewList groups;
    for (const auto& grp : tournament::group_letters()) groups.push_back(group_card(grp, preds, pred_rankings, actual));

    KoTally total;
    std::vector<View> cards;
    for (const auto& def : rounds()) cards.push_back(round_card(def, ko_preds, ko_results, actual.pts, total));
    if (total.decided > 0) cards.back().set("ko_total", View().set("correct", total.correct).set("decided", total.decided));
    const ViewList ko_rows{View().set("cards", ViewList{cards[0].set("col", "col-12")}),
                           View().set("cards", ViewList{cards[1].set("col", "col-lg-6"), cards[2].set("col", "col-lg-6")}),
                           View().set("cards", ViewList{cards[3].set("col", "col-lg-6"), cards[4].set("col", "col-lg-6")})};

    View view;
    view.set("name", person->name).set("score", score).set("groups", groups).set("ko_rows", ko_rows);
    return render_page(req, person->name, page("profile", view), "", *pool);
}

}  // namespace kp::pages
