/*
 * Builds the public page of one participant: a score, a rank chart, a card per group and a card
 * per knock-out round, with predictions set beside results. The handler at the end loads the
 * participant's rows and the shared pool state, then passes them down to helpers that append HTML
 * to strings it owns. Each helper fills an array of row values indexed by an enum and renders it
 * through a template that is built once. Group cards total themselves, while knock-out rows report
 * upwards through a tally and a points sum passed by reference. A stage the viewer may not see yet
 * is replaced by a notice, and its cards are not built at all.
 */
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

// Outcome::None leaves the switch and shares the final return, so a value outside the enum also
// yields a class instead of running off the end.
const char* outcome_class(Outcome o) {
    switch (o) {
        case Outcome::Exact: return "kp-exact";
        case Outcome::Winner: return "kp-tendency";
        case Outcome::None: break;
    }
    return "kp-wrong";
}

// Each enumerator is the position of its name in PROFILE_FIELDS, so both lists must change
// together: G_CLS is 6 and "cls" is the seventh name. The closing count sizes the row array.
enum ProfileField { G_HOME, G_AWAY, G_HAS_PRED, G_PRED, G_HAS_RESULT, G_RESULT, G_CLS, G_SCORED, G_EARNED, G_POINTS, G_BADGE,
                  PROFILE_FIELD_COUNT };
const std::vector<std::string> PROFILE_FIELDS{"home",   "away",   "has_pred", "pred",   "has_result", "result",
                                            "cls",    "scored", "earned",   "points", "badge"};
// Same pairing with POSITION_FIELDS: eight names, and P_POINTS is 7.
enum PositionField { P_POS, P_PRED, P_MARKED, P_RIGHT, P_SHOW_ACTUAL, P_ACTUAL, P_EARNED, P_POINTS, POSITION_FIELD_COUNT };
const std::vector<std::string> POSITION_FIELDS{"pos", "pred", "marked", "right", "show_actual", "actual", "earned", "points"};

enum GroupCardField { C_GRP, C_MATCHES, C_POSITIONS, C_HAS_TOTAL, C_TOTAL, C_MATCH_PTS, C_POS_PTS, GROUP_CARD_FIELD_COUNT };
const std::vector<std::string> GROUP_CARD_FIELDS{"grp", "matches", "positions", "has_total", "total", "match_pts", "pos_pts"};

// Appends one group's card to out. Matches and positions are rendered into their own strings
// first, because the card embeds both and needs their point sums. A group without predictions or
// results still gets all its rows, with those parts marked absent.
void group_card(std::string& out, const std::string& grp, const ScoresByGroup& preds, const RankingMap& pred_rankings,
                const scoring::SharedInputs& actual) {
    // Function-local statics are built on the first call and reused for every later card and
    // request.
    static const RowTemplate card_template(template_text("profile_group_card"), GROUP_CARD_FIELDS);
    static const RowTemplate match_template(template_text("profile_match_row"), PROFILE_FIELDS);
    static const RowTemplate position_template(template_text("profile_position_row"), POSITION_FIELDS);
    const PointsTable& pts = actual.pts;
    const GroupScores* own = find_in(preds, grp);
    const GroupScores* played = find_in(actual.results, grp);
    long long match_pts = 0, pos_pts = 0;

    std::string matches;
    matches.reserve(4096);
    const auto& pairs = tournament::GROUP_MATCHES_D.at(grp);
    for (int i = 0; i < tournament::MATCHES_PER_GROUP; ++i) {
        // A null pointer stands for "nothing stored", either for the whole group or for this one
        // match.
        const Score* pred = own ? find_in(*own, i) : nullptr;
        const Score* result = played ? find_in(*played, i) : nullptr;
        // A half-filled score counts as absent, so it is neither shown nor scored.
        const bool has_pred = pred && pred->complete(), has_result = result && result->complete();
        // These texts live until after the render call below, so a row value that merely views its
        // text stays valid.
        const std::string pred_text = has_pred ? score_text(*pred) : "", result_text = has_result ? score_text(*result) : "";
        std::array<RowValue, PROFILE_FIELD_COUNT> m;
        m[G_HOME] = pairs[size_t(i)].home;
        m[G_AWAY] = pairs[size_t(i)].away;
        m[G_HAS_PRED] = has_pred;
        m[G_PRED] = pred_text;
        m[G_HAS_RESULT] = has_result;
        m[G_RESULT] = result_text;
        // Points exist only when both scores are complete. Otherwise the class, points and badge
        // fields keep their default value.
        if (has_pred && has_result) {
            const Outcome o = scoring::match_outcome(*pred, *result);
            const long long p = scoring::outcome_points(o, pts);
            match_pts += p;
            m[G_CLS] = outcome_class(o);
            m[G_SCORED] = true;
            m[G_POINTS] = p;
            m[G_EARNED] = p > 0;
            // The badge depends on the points, not on the outcome: if exact_score were 3, a p of 3
            // gives the success badge and a p of 1 the warning one.
            m[G_BADGE] = p >= pts.at("exact_score") ? "text-bg-success" : "text-bg-warning";
        }
        match_template.render(matches, m);
    }

    std::string positions;
    positions.reserve(2048);
    const Ranking* predicted = find_in(pred_rankings, grp);
    const Ranking* ranking = find_in(actual.rankings, grp);
    for (int pos = 0; pos < 4; ++pos) {
        // A missing or short ranking gives an empty name for the position instead of an index past
        // its end.
        const std::string p = predicted && size_t(pos) < predicted->size() ? (*predicted)[size_t(pos)] : "";
        const std::string a = ranking && size_t(pos) < ranking->size() ? (*ranking)[size_t(pos)] : "";
        // pos is zero-based here, while the row displays pos + 1. The call is made for empty names
        // too.
        const long long points = scoring::position_points(pos, p, a, pts);
        pos_pts += points;
        const std::string shown = p.empty() ? "—" : p;
        std::array<RowValue, POSITION_FIELD_COUNT> r;
        r[P_POS] = pos + 1;
        r[P_PRED] = shown;
        r[P_MARKED] = !p.empty() && !a.empty();
        r[P_RIGHT] = !p.empty() && p == a;
        // The actual team is added only when it differs from what is already displayed. Predicted
        // X with actual Y shows Y, X with X does not, and an empty prediction shows the dash
        // followed by Y.
        r[P_SHOW_ACTUAL] = !a.empty() && a != shown;
        r[P_ACTUAL] = a;
        r[P_EARNED] = points > 0;
        r[P_POINTS] = points;
        position_template.render(positions, r);
    }

    const long long total = match_pts + pos_pts;
    std::array<RowValue, GROUP_CARD_FIELD_COUNT> card;
    card[C_GRP] = grp;
    card[C_MATCHES] = matches;
    card[C_POSITIONS] = positions;
    // A total of zero is flagged as no total, whether nothing has been played or nothing was
    // right.
    card[C_HAS_TOTAL] = total > 0;
    card[C_TOTAL] = total;
    card[C_MATCH_PTS] = match_pts;
    card[C_POS_PTS] = pos_pts;
    card_template.render(out, card);
}

// The key does double duty: it is compared with tournament::round_of to collect the ids, and it
// looks up the points per duel in the points table.
struct ProfileRound {
    const char* name;
    const char* key;
    std::vector<int> ids;
};

// Built once on first use. The order of the rounds matters, since the handler deals them out to
// the layout slots one by one. A match whose round has none of these five keys is left out.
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

// decided counts matches whose result names a winner; correct counts those among them that were
// predicted right, so it never exceeds decided.
struct KoTally {
    int correct = 0, decided = 0;
};

// Positions in KO_FIELDS, fourteen in all; keep the two in step.
enum KoField { K_NAME1, K_NAME2, K_HAS_PRED_GOALS, K_PRED, K_PEN, K_HAS_RESULT_GOALS, K_RESULT, K_PRED_WINNER, K_DECIDED,
               K_HIT, K_ACTUAL, K_SCORED, K_EARNED, K_POINTS, KO_FIELD_COUNT };
const std::vector<std::string> KO_FIELDS{"name1",       "name2",  "has_pred_goals", "pred",   "pen",
                                         "has_result_goals", "result", "pred_winner", "decided", "hit",
                                         "actual",      "scored", "earned",         "points"};

// Appends one match row to out and adds to tally and earned, which the caller keeps across the
// rows of a round.
void ko_row(std::string& out, int mid, const KoMap& preds, const KoMap& results, const PointsTable& pts, KoTally& tally,
            long long& earned) {
    static const RowTemplate row_template(template_text("profile_ko_row"), KO_FIELDS);
    std::array<RowValue, KO_FIELD_COUNT> r;
    std::string name1, name2;
    // A round of 32 match is named by its two labels; a later match by the numbers of the two
    // matches that feed it. If neither lookup knows the id, both names stay empty.
    if (const auto* m = tournament::r32_match(mid)) {
        name1 = m->label1;
        name2 = m->label2;
    } else if (const auto km = tournament::ko_match(mid)) {
        name1 = std::to_string(km->src1);
        name2 = std::to_string(km->src2);
    }
    r[K_NAME1] = name1;
    r[K_NAME2] = name2;
    // One shared empty record stands in for a missing prediction, so the code below needs no null
    // checks on p.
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
    // Both branches are views, so no temporary string is made; the text belongs to the literal or
    // to the record in preds.
    r[K_PRED_WINNER] = p.winner.empty() ? std::string_view("—") : std::string_view(p.winner);
    const std::string actual = res ? res->winner : "";
    if (!actual.empty()) {
        // A decided match counts even without a predicted winner: it raises decided but not
        // correct, and gets no points fields.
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

// Positions in KO_CARD_FIELDS, thirteen in all.
enum KoCardField { R_COL, R_NAME, R_HAS_EARNED, R_EARNED_PTS, R_PER_DUEL, R_HAS_DECIDED, R_CORRECT, R_DECIDED_N, R_SPLIT,
                   R_COLUMNS, R_KO_TOTAL, R_TOTAL_CORRECT, R_TOTAL_DECIDED, KO_CARD_FIELD_COUNT };
const std::vector<std::string> KO_CARD_FIELDS{"col",       "name",        "has_earned", "earned_pts", "per_duel",
                                              "has_decided", "correct",   "decided_n",  "split",      "columns",
                                              "ko_total",  "total_correct", "total_decided"};

// One round's card; the last round's card also carries the tally of all rounds once any is decided.
void round_card(std::string& out, const ProfileRound& def, const char* col, const KoMap& preds, const KoMap& results,
                const PointsTable& pts, KoTally& total, bool last) {
    static const RowTemplate card_template(template_text("profile_ko_card"), KO_CARD_FIELDS);
    static const RowTemplate column_template(template_text("profile_ko_column"), {"split", "rows"});
    // This tally covers one round and is folded into total below, before the card reads total.
    KoTally tally;
    long long earned = 0;
    std::string left, right;
    for (size_t i = 0; i < def.ids.size(); ++i)
        // The round of 32 is split in two columns: 73-80 and 81-88.
        ko_row(def.ids.size() == 16 && i >= 8 ? right : left, def.ids[i], preds, results, pts, tally, earned);
    total.correct += tally.correct;
    total.decided += tally.decided;
    // Only a round of sixteen matches fills the right column, from index 8 on, so text there means
    // two columns.
    const bool split = !right.empty();
    std::string columns;
    column_template.render(columns, std::array<RowValue, 2>{split, left});
    if (split) column_template.render(columns, std::array<RowValue, 2>{split, right});
    std::array<RowValue, KO_CARD_FIELD_COUNT> card;
    card[R_COL] = col;
    card[R_NAME] = def.name;
    card[R_HAS_EARNED] = earned > 0;
    card[R_EARNED_PTS] = earned;
    // A round without an entry in the points table shows 0 per duel.
    card[R_PER_DUEL] = pts.count(def.key) ? pts.at(def.key) : 0;
    card[R_HAS_DECIDED] = tally.decided > 0;
    card[R_CORRECT] = tally.correct;
    card[R_DECIDED_N] = tally.decided;
    card[R_SPLIT] = split;
    card[R_COLUMNS] = columns;
    card[R_KO_TOTAL] = last && total.decided > 0;
    card[R_TOTAL_CORRECT] = total.correct;
    card[R_TOTAL_DECIDED] = total.decided;
    card_template.render(out, card);
}

// Positions in PAGE_FIELDS for the outer page.
enum PageField { PG_NAME, PG_SCORE, PG_HAS_CHART, PG_RANK_CHART, PG_GROUPS_SECRET, PG_GROUPS, PG_KO_SECRET, PG_KO_ROWS,
                 PAGE_FIELD_COUNT };
const std::vector<std::string> PAGE_FIELDS{"name",          "score",  "has_chart", "rank_chart",
                                           "groups_secret", "groups", "ko_secret", "ko_rows"};

}  // namespace

// GET /deelnemer/<pid>: public; any existing participant, approved or not. Unknown id -> /stand.
Response deelnemer(Request& req) {
    // A parameter that is not a number and an id that does not exist both end in the same
    // redirect.
    const auto pid = text::parse_int(req.params.at(0));
    const auto person = pid ? storage::get_participant_by_id(*pid) : std::nullopt;
    if (!person) {
        req.session.flash("warning", "Niet gevonden.");
        return Response::redirect("/stand");
    }
    // One pool state serves the score, the cards, the chart and the page frame, so they agree
    // within a request.
    const auto pool = pool_state(req);
    const auto& actual = pool->inputs;
    const auto preds = storage::get_match_preds(person->id);
    const auto pred_rankings = storage::get_group_preds(person->id);
    const auto ko_preds = storage::get_ko_preds(person->id);
    const auto ko_results = storage::get_ko_results();
    // The winners are the knock-out records that name one: no second read of the same rows.
    WinnerMap ko_winners;
    for (const auto& [mid, r] : ko_preds)
        if (!r.winner.empty()) ko_winners.emplace(mid, r.winner);
    const long long score = scoring::score_predictions({preds, pred_rankings, ko_winners}, actual);

    // Secret predictions give way to the notice; how many there are stays visible.
    const auto visible = prediction_visibility(req);
    // Null for a participant who is not on the board; the notices below then carry no count.
    const auto* entry = pool->entry(person->id);
    // Room for the usual sizes up front: the cards are tens of kilobytes, written in small pieces.
    std::string groups, groups_secret, ko_rows, ko_secret;
    groups.reserve(64 * 1024);
    ko_rows.reserve(32 * 1024);
    if (visible.may_see(scoring::Stage::Group, person->id)) {
        for (const auto& grp : tournament::group_letters()) group_card(groups, grp, preds, pred_rankings, actual);
    } else {
        // For example "40/72 wedstrijden ingevuld" after 40 stored scores.
        const std::string done = entry ? std::to_string(entry->match_done) + "/" + std::to_string(tournament::NUM_GROUP_MATCHES) + " wedstrijden ingevuld" : "";
        groups_secret = secret_block(scoring::Stage::Group, done);
    }
    if (visible.may_see(scoring::Stage::Knockout, person->id)) {
        // Three rows of cards: the round of 32 alone, then two rounds side by side twice.
        constexpr std::array<std::array<const char*, 2>, 3> LAYOUT{{{"col-12", nullptr}, {"col-lg-6", "col-lg-6"}, {"col-lg-6", "col-lg-6"}}};
        static const RowTemplate row_template(template_text("profile_ko_cards_row"), {"cards"});
        // Runs across all rounds, which is why the card that prints it must be rendered last.
        KoTally total;
        std::string cards;
        // Walks through rounds() across the rows: 1 + 2 + 2 slots use up the five rounds, and next
        // + 1 reaches 5 at the final. A round added there needs a slot in LAYOUT too.
        size_t next = 0;
        for (const auto& row : LAYOUT) {
            // Without this, the cards of the previous row would be repeated in the next one.
            cards.clear();
            for (const char* col : row) {
                if (!col) continue;
                round_card(cards, rounds()[next], col, ko_preds, ko_results, actual.pts, total, next + 1 == rounds().size());
                ++next;
            }
            row_template.render(ko_rows, std::array<RowValue, 1>{cards});
        }
    } else {
        const std::string done = entry ? std::to_string(entry->ko_done) + "/" + std::to_string(tournament::NUM_KO_MATCHES) + " KO-duels ingevuld" : "";
        ko_secret = secret_block(scoring::Stage::Knockout, done);
    }
    const std::string chart = rank_chart(*pool, {person->id}, "rank-chart", "Positie en punten van " + person->name);

    // The page is one flat row: its cards are already HTML, so no Mustache data copies them again.
    static const RowTemplate page_template(template_text("profile"), PAGE_FIELDS);
    std::array<RowValue, PAGE_FIELD_COUNT> fields;
    fields[PG_NAME] = person->name;
    fields[PG_SCORE] = score;
    fields[PG_HAS_CHART] = !chart.empty();
    fields[PG_RANK_CHART] = chart;
    // For each stage either the notice or the cards are filled; the other string stays empty.
    fields[PG_GROUPS_SECRET] = groups_secret;
    fields[PG_GROUPS] = groups;
    fields[PG_KO_SECRET] = ko_secret;
    fields[PG_KO_ROWS] = ko_rows;
    std::string html;
    html.reserve(groups.size() + ko_rows.size() + chart.size() + 4096);
    page_template.render(html, fields);
    return render_page(req, person->name, html, "", *pool);
}

}  // namespace kp::pages
