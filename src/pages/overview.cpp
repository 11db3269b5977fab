// One match day at a time: at 10,000 participants a day is 50,000 rows, all days together 37 MB.
// Each day's and each knock-out round's tables are laid out once per change of the data they
// show, for everyone who may see all predictions, and sent as shared fragments; the viewer's own
// rows are marked per request.
#include "pages/overview.hpp"

#include <algorithm>
#include <array>
#include <numeric>
#include <span>
#include <stdexcept>

#include "pages/frame.hpp"
#include "pages/public_common.hpp"
#include "tournament/standings.hpp"
#include "tournament/tournament.hpp"
#include "util/clock.hpp"
#include "util/text.hpp"
#include "util/timefmt.hpp"
#include "web/compress.hpp"
#include "web/guards.hpp"
#include "web/render.hpp"
#include "web/rows.hpp"

namespace kp::pages {

using namespace web;
using scoring::Outcome;
using tournament::ScheduledMatch;

namespace {

int match_slot(const std::string& grp, int idx) { return *tournament::group_index(grp) * tournament::MATCHES_PER_GROUP + idx; }

using Member = scoring::PoolPredictions::Member;
using KoPick = scoring::PoolPredictions::KoPick;

// The approved participants by name whose predictions of a stage the viewer may see: everybody,
// unless the stage is still secret to them.
struct Shown {
    std::vector<const Member*> members;
    bool secret = false;  // someone's predictions of the stage are left out
    bool everybody() const { return !secret; }
};

Shown shown(const scoring::PoolPredictions& all, const scoring::PredictionVisibility& visible, scoring::Stage stage) {
    Shown s;
    s.members.reserve(all.members.size());
    for (const auto& member : all.members) {
        if (visible.may_see(stage, member->id)) s.members.push_back(member.get());
        else s.secret = true;
    }
    return s;
}

// Tables laid out once, and the row of every member in each of them, so that the viewer's own
// rows can be marked per request.
struct Tables {
    std::shared_ptr<const Fragment> html;
    std::vector<long long> ids;  // the members, in the order of each table's rows below
    std::vector<std::pair<std::string, std::vector<int>>> rows;  // table id -> each member's row, from 1
};

// The viewer's rows in `t` as CSS selectors, joined by commas.
void own_rows(std::string& out, const Tables& t, long long own) {
    const auto it = std::find(t.ids.begin(), t.ids.end(), own);
    if (it == t.ids.end()) return;
    const size_t i = size_t(it - t.ids.begin());
    for (const auto& [id, rows] : t.rows)
        out += (out.empty() ? "#" : ",#") + id + " tbody>tr:nth-child(" + std::to_string(rows[i]) + ")>td";
}

// A template around a long run of rows: the text before and after its one {{{rows}}}, each a row
// template of the same fields, so that the rows are written straight into the page instead of
// being copied through template data (at 20 MB that copying was most of the page's cost).
class Around {
public:
    Around(const std::string& name, const std::vector<std::string>& fields)
        : head_(part(name, true), fields), tail_(part(name, false), fields) {}
    void open(std::string& out, std::span<const RowValue> values) const { head_.render(out, values); }
    void close(std::string& out, std::span<const RowValue> values) const { tail_.render(out, values); }

private:
    static std::string part(const std::string& name, bool head) {
        static constexpr std::string_view HOLE = "{{{rows}}}";
        const std::string& text = template_text(name);
        const size_t at = text.find(HOLE);
        if (at == std::string::npos) throw std::runtime_error("template " + name + ": {{{rows}}} ontbreekt");
        return head ? text.substr(0, at) : text.substr(at + HOLE.size());
    }
    RowTemplate head_, tail_;
};

// One row across a table in place of the members whose predictions are still secret.
void secret_row(std::string& out, scoring::Stage stage, int span) {
    out += page("overzicht_secret_row", View().set("span", span).set("notice", secret_notice(stage)));
}

// The positions 1, 2, ... of `order`'s members, by member.
std::vector<int> rows_of(const std::vector<size_t>& order) {
    std::vector<int> rows(order.size());
    for (size_t r = 0; r < order.size(); ++r) rows[order[r]] = int(r) + 1;
    return rows;
}

// ---- match days ----

const Score* complete_result(const ScoresByGroup& results, const std::string& grp, int idx) {
    const auto g = results.find(grp);
    if (g == results.end()) return nullptr;
    const auto m = g->second.find(idx);
    return m != g->second.end() && m->second.complete() ? &m->second : nullptr;
}

// A date with at least one played match: those matches with their results, in kick-off order,
// and the others as the card's closing line.
struct MatchDay {
    std::string date;
    std::vector<std::pair<const ScheduledMatch*, Score>> played;
    std::string open;
};

std::vector<MatchDay> match_days(const ScoresByGroup& results) {
    static const auto schedule = tournament::schedule_by_date();
    std::vector<MatchDay> days;
    for (const auto& [date, matches] : schedule) {
        MatchDay day{date, {}, {}};
        for (const auto& m : matches) {
            if (const Score* r = complete_result(results, m.grp, m.idx)) day.played.emplace_back(&m, *r);
            else day.open += (day.open.empty() ? "" : " · ") + m.home_d + " " + std::string(EN_DASH) + " " + m.away_d + " (" + m.time + ")";
        }
        if (!day.played.empty()) days.push_back(std::move(day));
    }
    return days;
}

enum OverviewField { M_NAME, M_NONE, M_SCORE, M_EXACT, M_WINNER, M_WRONG, M_BONUS, M_LABEL, M_EARNED, M_POINTS, M_TOTAL,
                     OVERVIEW_FIELD_COUNT };
const std::vector<std::string> OVERVIEW_FIELDS{"name", "none",  "score", "exact",  "winner", "wrong",
                                               "bonus", "label", "earned", "points", "total"};

// The rows of one played match: everyone ordered by this match's points, ties in name order.
// Returns each member's row.
std::vector<int> match_rows(std::string& out, const Shown& group, const ScheduledMatch& m, const Score& result,
                            const std::vector<long long>& totals, const scoring::PointsTable& pts) {
    static const RowTemplate row_template(template_text("overzicht_match_row"), OVERVIEW_FIELDS);
    const size_t slot = size_t(match_slot(m.grp, m.idx));
    const size_t n = group.members.size();
    std::vector<long long> points(n);
    std::vector<size_t> order(n);
    for (size_t i = 0; i < n; ++i) points[i] = scoring::match_points(group.members[i]->scores[slot], result, pts);
    std::iota(order.begin(), order.end(), size_t(0));
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return points[a] > points[b]; });

    const std::string exact_bonus = "+" + std::to_string(pts.at("exact_score"));
    const std::string winner_bonus = "+" + std::to_string(pts.at("correct_winner"));
    const std::string home_label = text::utf8_prefix(m.home_d, 10), away_label = text::utf8_prefix(m.away_d, 10);
    std::array<RowValue, OVERVIEW_FIELD_COUNT> row;
    std::string score;
    for (const size_t i : order) {
        const Member& member = *group.members[i];
        const Score& pred = member.scores[slot];
        const bool none = !pred.complete();
        const Outcome o = scoring::match_outcome(pred, result);
        score = none ? "" : score_text(pred);
        row[M_NAME] = member.name;
        row[M_NONE] = none;
        row[M_SCORE] = score;
        row[M_EXACT] = !none && o == Outcome::Exact;
        row[M_WINNER] = !none && o == Outcome::Winner;
        row[M_WRONG] = !none && o == Outcome::None;
        row[M_BONUS] = o == Outcome::Exact ? exact_bonus : winner_bonus;
        std::string_view label = "gelijk";
        if (none) label = "";
        else if (*pred.home > *pred.away) label = home_label;
        else if (*pred.home < *pred.away) label = away_label;
        row[M_LABEL] = label;
        row[M_EARNED] = points[i] > 0;
        row[M_POINTS] = points[i];
        row[M_TOTAL] = totals[i];
        row_template.render(out, row);
    }
    if (group.secret) secret_row(out, scoring::Stage::Group, 4);
    return rows_of(order);
}

// The match blocks of days[d], with everyone's running total of all played matches up to and
// including that whole day.
Tables day_tables(const std::vector<MatchDay>& days, size_t d, const Shown& group, const scoring::PointsTable& pts) {
    enum { B_KEY, B_GRP, B_HOME, B_RESULT, B_AWAY, B_TIME, B_VENUE, BLOCK_FIELD_COUNT };
    static const Around block_template("overzicht_match", {"key", "grp", "home", "result", "away", "time", "venue"});
    std::vector<long long> totals(group.members.size(), 0);
    for (size_t e = 0; e <= d; ++e)
        for (const auto& [m, r] : days[e].played) {
            const size_t slot = size_t(match_slot(m->grp, m->idx));
            for (size_t i = 0; i < group.members.size(); ++i)
                totals[i] += scoring::match_points(group.members[i]->scores[slot], r, pts);
        }
    Tables t;
    for (const Member* member : group.members) t.ids.push_back(member->id);
    std::string out;
    out.reserve(group.members.size() * days[d].played.size() * 160 + 4096);
    for (const auto& [m, r] : days[d].played) {
        const std::string key = m->grp + "_" + std::to_string(m->idx), result = score_text(r);
        std::array<RowValue, BLOCK_FIELD_COUNT> block;
        block[B_KEY] = key;
        block[B_GRP] = m->grp;
        block[B_HOME] = m->home_d;
        block[B_RESULT] = result;
        block[B_AWAY] = m->away_d;
        block[B_TIME] = m->time;
        block[B_VENUE] = m->venue;
        block_template.open(out, block);
        t.rows.emplace_back("match-" + key, match_rows(out, group, *m, r, totals, pts));
        block_template.close(out, block);
    }
    t.html = std::make_shared<const Fragment>(out);
    return t;
}

// ---- knock-out rounds ----

struct OverviewRound {
    const char* key;
    const char* label;
};
constexpr OverviewRound OVERVIEW_ROUNDS[] = {{"r32", "Ronde van 32"}, {"r16", "Ronde van 16"}, {"qf", "Kwartfinale"},
                                             {"sf", "Halve finale"}, {"final", "Finale"}};

// The decided matches of a round, in table order.
std::vector<int> decided_matches(const OverviewRound& def, const scoring::SharedInputs& in) {
    std::vector<int> decided;
    for (const int mid : tournament::ko_match_ids())
        if (tournament::round_of(mid) == def.key && in.winners.count(mid)) decided.push_back(mid);
    return decided;
}

// The team in a slot of the real bracket, else the slot's label or feeding match, cut to 11.
std::string slot_text(int mid, int side, const std::string& team) {
    std::string shown = team;
    if (shown.empty()) {
        if (const auto* r = tournament::r32_match(mid)) shown = side == 0 ? r->label1 : r->label2;
        else if (const auto km = tournament::ko_match(mid)) shown = std::to_string(side == 0 ? km->src1 : km->src2);
        else shown = "?";
    }
    return text::utf8_prefix(shown, 11);
}

// The column heads of the decided matches of a round.
std::string round_heads(const std::vector<int>& decided, const scoring::PoolPredictions& all, const scoring::SharedInputs& in) {
    enum { H_MID, H_FIRST, H_FIRST_WON, H_HAS_SCORE, H_SCORE, H_PEN, H_SECOND, H_SECOND_WON, HEAD_FIELD_COUNT };
    static const RowTemplate head_template(template_text("overzicht_ko_head"),
                                           {"mid", "first", "first_won", "has_score", "score", "pen", "second", "second_won"});
    std::string out;
    for (const int mid : decided) {
        const std::string& winner = in.winners.at(mid);
        const auto teams = tournament::bracket_teams(mid, in.rankings, all.picks, in.winners);
        const KoRecord* r = all.ko_results.count(mid) ? &all.ko_results.at(mid) : nullptr;
        const std::string first = slot_text(mid, 0, teams.first), second = slot_text(mid, 1, teams.second);
        const std::string score = r ? score_text(Score{r->h, r->a}) : "";
        std::array<RowValue, HEAD_FIELD_COUNT> h;
        h[H_MID] = mid;
        h[H_FIRST] = first;
        h[H_FIRST_WON] = teams.first == winner || first == winner;
        h[H_HAS_SCORE] = r && r->h.has_value();
        h[H_SCORE] = score;
        h[H_PEN] = r && !r->pen.empty();
        h[H_SECOND] = second;
        h[H_SECOND_WON] = teams.second == winner || second == winner;
        head_template.render(out, h);
    }
    return out;
}

// The card of OVERVIEW_ROUNDS[round], with everyone's knock-out points of the rounds up to it.
Tables round_tables(size_t round, const scoring::PoolPredictions& all, const Shown& ko, const scoring::SharedInputs& in) {
    const size_t n = ko.members.size();
    const auto points_of = [&](const std::vector<int>& decided, std::vector<long long>& into) {
        for (size_t i = 0; i < n; ++i)
            for (const int mid : decided)
                into[i] += scoring::ko_points(mid, ko.members[i]->ko[size_t(mid - tournament::FIRST_KO)].winner, in.winners.at(mid), in.pts);
    };
    std::vector<long long> ko_totals(n, 0), day(n, 0);
    for (size_t r = 0; r < round; ++r) points_of(decided_matches(OVERVIEW_ROUNDS[r], in), ko_totals);
    const OverviewRound& def = OVERVIEW_ROUNDS[round];
    const std::vector<int> decided = decided_matches(def, in);
    points_of(decided, day);
    for (size_t i = 0; i < n; ++i) ko_totals[i] += day[i];
    const long long per_duel = in.pts.count(def.key) ? in.pts.at(def.key) : 0;
    std::vector<size_t> order(n);
    std::iota(order.begin(), order.end(), size_t(0));
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return day[a] > day[b]; });

    enum { R_KEY, R_LABEL, R_PER_DUEL, R_HEADS, ROUND_FIELD_COUNT };
    static const Around round_template("overzicht_ko", {"key", "label", "per_duel", "heads"});
    enum { K_NAME, K_DAY, K_HAS_DAY, K_TOTAL, K_HAS_TOTAL, KO_FIELD_COUNT };
    static const Around row_template("overzicht_ko_row", {"name", "day", "has_day", "total", "has_total"});
    enum { C_NONE, C_RIGHT, C_WRONG, C_SCORE, C_WINNER, C_POINTS, CELL_FIELD_COUNT };
    static const RowTemplate cell_template(template_text("overzicht_ko_cell"),
                                           {"none", "right", "wrong", "score", "winner", "points"});
    const std::string heads = round_heads(decided, all, in), bonus = "+" + std::to_string(per_duel);
    std::string out;
    out.reserve(n * (decided.size() * 80 + 100) + 4096);
    std::array<RowValue, ROUND_FIELD_COUNT> card;
    card[R_KEY] = def.key;
    card[R_LABEL] = def.label;
    card[R_PER_DUEL] = per_duel;
    card[R_HEADS] = heads;
    round_template.open(out, card);
    std::array<RowValue, KO_FIELD_COUNT> row;
    std::array<RowValue, CELL_FIELD_COUNT> cell;
    std::string score, winner;
    for (const size_t i : order) {
        const Member& member = *ko.members[i];
        row[K_NAME] = member.name;
        row[K_DAY] = day[i];
        row[K_HAS_DAY] = day[i] > 0;
        row[K_TOTAL] = ko_totals[i];
        row[K_HAS_TOTAL] = ko_totals[i] > 0;
        row_template.open(out, row);
        for (const int mid : decided) {
            const KoPick& p = member.ko[size_t(mid - tournament::FIRST_KO)];
            const bool right = !p.winner.empty() && p.winner == in.winners.at(mid);
            score = score_text(Score{p.h, p.a});
            winner = text::utf8_prefix(p.winner, 10);
            cell[C_NONE] = p.winner.empty();
            cell[C_RIGHT] = right;
            cell[C_WRONG] = !p.winner.empty() && !right;
            cell[C_SCORE] = score;
            cell[C_WINNER] = winner;
            cell[C_POINTS] = bonus;
            cell_template.render(out, cell);
        }
        row_template.close(out, row);
    }
    if (ko.secret) secret_row(out, scoring::Stage::Knockout, int(decided.size()) + 3);
    round_template.close(out, card);
    Tables t;
    for (const Member* member : ko.members) t.ids.push_back(member->id);
    t.rows.emplace_back(std::string("ko-") + def.key, rows_of(order));
    t.html = std::make_shared<const Fragment>(out);
    return t;
}

// ---- the choice of day ----

// What the page shows (?dag=): one match day, one knock-out round, or everything ("alles").
struct Choice {
    enum Kind { Day, Round, All } kind = All;
    size_t index = 0;  // of the day in the played days, of the round in OVERVIEW_ROUNDS
};

constexpr std::string_view ALL = "alles";

// The chosen view; without a choice, or with one that names nothing shown, the latest played:
// the last round with a decided match, else the last day with a played match.
Choice choose(const std::string& asked, const std::vector<MatchDay>& days, const std::vector<size_t>& rounds, bool& unknown) {
    unknown = false;
    if (asked == ALL) return {Choice::All, 0};
    for (size_t d = 0; d < days.size(); ++d)
        if (days[d].date == asked) return {Choice::Day, d};
    for (const size_t r : rounds)
        if (OVERVIEW_ROUNDS[r].key == asked) return {Choice::Round, r};
    unknown = !asked.empty();
    if (!rounds.empty()) return {Choice::Round, rounds.back()};
    if (!days.empty()) return {Choice::Day, days.size() - 1};
    return {Choice::All, 0};
}

ViewList choice_options(const std::vector<MatchDay>& days, const std::vector<size_t>& rounds, const Choice& chosen) {
    ViewList options;
    for (size_t d = 0; d < days.size(); ++d)
        options.push_back(View().set("value", days[d].date)
                              .set("label", timefmt::weekday_day_month_year_long(timefmt::parse_date(days[d].date)))
                              .set("selected", chosen.kind == Choice::Day && chosen.index == d));
    for (const size_t r : rounds)
        options.push_back(View().set("value", OVERVIEW_ROUNDS[r].key).set("label", std::string("🏆 ") + OVERVIEW_ROUNDS[r].label)
                              .set("selected", chosen.kind == Choice::Round && chosen.index == r));
    options.push_back(View().set("value", std::string(ALL)).set("label", "Alles tonen").set("selected", chosen.kind == Choice::All));
    return options;
}

// ---- the tables a viewer sees ----

constexpr unsigned DAY_DEPS = scoring::DEP_PARTICIPANTS | scoring::DEP_MATCH_PREDS | scoring::DEP_MATCH_RESULTS | scoring::DEP_SETTINGS;
constexpr unsigned ROUND_DEPS = scoring::DEP_PARTICIPANTS | scoring::DEP_KO_PREDS | scoring::DEP_GROUP_RESULTS |
                                scoring::DEP_KO_RESULTS | scoring::DEP_SETTINGS;

// Laid out once per change for all who may see everybody's predictions; while they are secret to
// the viewer, for the viewer alone (their own rows at most).
class Sight {
public:
    Sight(const scoring::PoolState& pool, const scoring::PredictionVisibility& visible)
        : pool_(pool), all_(pool.predictions()), group_(shown(*all_, visible, scoring::Stage::Group)),
          ko_(shown(*all_, visible, scoring::Stage::Knockout)) {}

    std::shared_ptr<const Tables> day(const std::vector<MatchDay>& days, size_t d) const {
        const auto make = [&] { return day_tables(days, d, group_, pool_.inputs.pts); };
        if (!group_.everybody()) return std::make_shared<const Tables>(make());
        return pool_.derived<Tables>(("overview.day:" + days[d].date).c_str(), DAY_DEPS, make);
    }
    std::shared_ptr<const Tables> round(size_t r) const {
        const auto make = [&] { return round_tables(r, *all_, ko_, pool_.inputs); };
        if (!ko_.everybody()) return std::make_shared<const Tables>(make());
        return pool_.derived<Tables>((std::string("overview.round:") + OVERVIEW_ROUNDS[r].key).c_str(), ROUND_DEPS, make);
    }

private:
    const scoring::PoolState& pool_;
    std::shared_ptr<const scoring::PoolPredictions> all_;  // holds the members shown
    Shown group_, ko_;
};

}  // namespace

// GET /voorspellingen/overzicht[?dag=YYYY-MM-DD|r32|...|alles]: every approved participant's
// predictions of one match day's played matches with running totals (by default the latest), or
// of one knock-out round's decided matches, or of all of them; public.
Response voorspellingen_overzicht(Request& req) {
    clear_stale_session(req);
    const auto pool = pool_state(req);
    if (pool->board.empty()) {
        req.session.flash("info", "Nog geen goedgekeurde deelnemers.");
        return Response::redirect("/");
    }
    const auto& in = pool->inputs;
    const std::vector<MatchDay> days = match_days(in.results);
    std::vector<size_t> rounds;
    for (size_t r = 0; r < std::size(OVERVIEW_ROUNDS); ++r)
        if (!decided_matches(OVERVIEW_ROUNDS[r], in).empty()) rounds.push_back(r);
    const std::string asked = req.query_value("dag");
    bool unknown = false;
    const Choice chosen = choose(asked, days, rounds, unknown);
    const Sight sight(*pool, prediction_visibility(req));
    const std::string today = timefmt::date(clock::now());

    // The tables in page order; the viewer's own rows in them, the match tables' and the rounds' apart.
    std::vector<std::shared_ptr<const Fragment>> fragments;
    std::string match_rows, ko_rows;
    const auto add = [&](const std::shared_ptr<const Tables>& t, std::string& own) {
        fragments.push_back(t->html);
        if (req.session.pid) own_rows(own, *t, *req.session.pid);
    };
    ViewList day_cards, round_cards;
    for (size_t d = 0; d < days.size(); ++d) {
        if (!(chosen.kind == Choice::All || (chosen.kind == Choice::Day && chosen.index == d))) continue;
        const std::string& date = days[d].date;
        const std::string prefix = date == today ? "📌 Vandaag — " : date < today ? "✅ " : "";
        day_cards.push_back(View().set("date", date).set("header", prefix + timefmt::weekday_day_month_year_long(timefmt::parse_date(date)))
                                .set("tables", std::string(FRAGMENT_MARK)).set("has_open", !days[d].open.empty()).set("open", days[d].open));
        add(sight.day(days, d), match_rows);
    }
    for (const size_t r : rounds) {
        if (!(chosen.kind == Choice::All || (chosen.kind == Choice::Round && chosen.index == r))) continue;
        round_cards.push_back(View().set("tables", std::string(FRAGMENT_MARK)));
        add(sight.round(r), ko_rows);
    }

    View view;
    view.set("exact_score", std::to_string(in.pts.at("exact_score"))).set("correct_winner", std::to_string(in.pts.at("correct_winner")));
    const bool any = !days.empty() || !rounds.empty();
    view.set("no_days", days.empty()).set("has_choice", any);
    view.set("options", choice_options(days, rounds, chosen)).set("all", chosen.kind == Choice::All);
    view.set("unknown", unknown && any).set("asked", asked);
    view.set("days", std::move(day_cards)).set("has_rounds", !round_cards.empty()).set("rounds", std::move(round_cards));
    view.set("has_own_rows", !match_rows.empty() || !ko_rows.empty());
    view.set("has_match_rows", !match_rows.empty()).set("match_rows", match_rows);
    view.set("has_ko_rows", !ko_rows.empty()).set("ko_rows", ko_rows);

    Response res = render_page(req, "Voorspellingen overzicht", page("overzicht", view),
                               R"(<script src="/static/js/overview.js"></script>)", *pool);
    place_fragments(res, std::move(fragments));
    return res;
}

}  // namespace kp::pages
