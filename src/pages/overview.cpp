// At 1,000 participants and every group result the page holds 72,000 prediction rows: they come
// from the pool's kept state (read once per database change) and are written through row templates.
#include "pages/overview.hpp"

#include <algorithm>
#include <array>
#include <numeric>
#include <span>
#include <stdexcept>

#include "pages/entry_components.hpp"
#include "pages/frame.hpp"
#include "pages/public_common.hpp"
#include "tournament/standings.hpp"
#include "tournament/tournament.hpp"
#include "util/clock.hpp"
#include "util/text.hpp"
#include "util/timefmt.hpp"
#include "web/guards.hpp"
#include "web/render.hpp"
#include "web/rows.hpp"

namespace kp::pages {

using namespace web;
using scoring::Outcome;

namespace {

int match_slot(const std::string& grp, int idx) { return *tournament::group_index(grp) * tournament::MATCHES_PER_GROUP + idx; }

using Member = scoring::PoolPredictions::Member;
using KoPick = scoring::PoolPredictions::KoPick;

// The approved participants by name whose predictions of a stage the viewer may see.
struct Shown {
    std::vector<const Member*> members;
    bool secret = false;  // someone's predictions of the stage are left out
};

// What this page shows of the pool's predictions, taken from the pool's kept state; the
// predictions still secret to the viewer are left out here, per request.
struct Everyone {
    std::shared_ptr<const scoring::PoolPredictions> all;  // holds the members shown
    Shown group, ko;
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

// The one place where this page takes other participants' predictions.
Everyone everyone_predictions(const scoring::PoolState& pool, const scoring::PredictionVisibility& visible) {
    auto all = pool.predictions();
    Shown group = shown(*all, visible, scoring::Stage::Group), ko = shown(*all, visible, scoring::Stage::Knockout);
    return {std::move(all), std::move(group), std::move(ko)};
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

// ---- match days ----

enum OverviewField { M_OWN, M_NAME, M_NONE, M_SCORE, M_EXACT, M_WINNER, M_WRONG, M_BONUS, M_LABEL, M_EARNED, M_POINTS, M_TOTAL,
                  OVERVIEW_FIELD_COUNT };
const std::vector<std::string> OVERVIEW_FIELDS{"own",   "name",  "none",   "score",  "exact",  "winner",
                                            "wrong", "bonus", "label",  "earned", "points", "total"};

// One row across a table in place of the members whose predictions are still secret.
void secret_row(std::string& out, scoring::Stage stage, int span) {
    out += page("overzicht_secret_row", View().set("span", span).set("notice", secret_notice(stage)));
}

const Score* complete_result(const ScoresByGroup& results, const std::string& grp, int idx) {
    const auto g = results.find(grp);
    if (g == results.end()) return nullptr;
    const auto m = g->second.find(idx);
    return m != g->second.end() && m->second.complete() ? &m->second : nullptr;
}

// The rows of one played match: everyone ordered by this match's points, ties in name order.
void match_rows(std::string& out, const Shown& group, const tournament::ScheduledMatch& m, const Score& result,
                const std::vector<long long>& totals, const scoring::PointsTable& pts, std::optional<long long> own) {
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
        row[M_OWN] = own && *own == member.id;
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
}

void day_cards(std::string& out, const Shown& group, const scoring::SharedInputs& in, std::optional<long long> own) {
    enum { D_DATE, D_HEADER, D_HAS_OPEN, D_OPEN, DAY_FIELD_COUNT };
    static const Around day_template("overzicht_day", {"date", "header", "has_open", "open"});
    enum { B_KEY, B_GRP, B_HOME, B_RESULT, B_AWAY, B_TIME, B_VENUE, BLOCK_FIELD_COUNT };
    static const Around block_template("overzicht_match", {"key", "grp", "home", "result", "away", "time", "venue"});
    const std::string today = timefmt::date(clock::now());
    std::vector<long long> totals(group.members.size(), 0);
    for (const auto& [date, matches] : tournament::schedule_by_date()) {
        std::vector<std::pair<const tournament::ScheduledMatch*, const Score*>> played;
        std::string open;
        for (const auto& m : matches) {
            if (const Score* r = complete_result(in.results, m.grp, m.idx)) played.emplace_back(&m, r);
            else open += (open.empty() ? "" : " · ") + m.home_d + " " + std::string(EN_DASH) + " " + m.away_d + " (" + m.time + ")";
        }
        if (played.empty()) continue;
        // The totals include the whole day, in every table of the day.
        for (const auto& [m, r] : played) {
            const size_t slot = size_t(match_slot(m->grp, m->idx));
            for (size_t i = 0; i < group.members.size(); ++i)
                totals[i] += scoring::match_points(group.members[i]->scores[slot], *r, in.pts);
        }
        const std::string prefix = date == today ? "📌 Vandaag — " : date < today ? "✅ " : "";
        const std::string header = prefix + timefmt::weekday_day_month_year_long(timefmt::parse_date(date));
        std::array<RowValue, DAY_FIELD_COUNT> day;
        day[D_DATE] = date;
        day[D_HEADER] = header;
        day[D_HAS_OPEN] = !open.empty();
        day[D_OPEN] = open;
        day_template.open(out, day);
        for (const auto& [m, r] : played) {
            const std::string key = m->grp + "_" + std::to_string(m->idx), result = score_text(*r);
            std::array<RowValue, BLOCK_FIELD_COUNT> block;
            block[B_KEY] = key;
            block[B_GRP] = m->grp;
            block[B_HOME] = m->home_d;
            block[B_RESULT] = result;
            block[B_AWAY] = m->away_d;
            block[B_TIME] = m->time;
            block[B_VENUE] = m->venue;
            block_template.open(out, block);
            match_rows(out, group, *m, *r, totals, in.pts, own);
            block_template.close(out, block);
        }
        day_template.close(out, day);
    }
}

// ---- knock-out rounds ----

struct OverviewRound {
    const char* key;
    const char* label;
};
constexpr OverviewRound OVERVIEW_ROUNDS[] = {{"r32", "Ronde van 32"}, {"r16", "Ronde van 16"}, {"qf", "Kwartfinale"},
                               {"sf", "Halve finale"}, {"final", "Finale"}};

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

// One round's table; `ko_totals` carries every participant's knock-out points of the rounds so far.
bool round_card(std::string& out, const OverviewRound& def, bool first, const scoring::PoolPredictions& all, const Shown& ko,
                const scoring::SharedInputs& in, std::vector<long long>& ko_totals, std::optional<long long> own) {
    std::vector<int> decided;
    for (const int mid : tournament::ko_match_ids())
        if (tournament::round_of(mid) == def.key && in.winners.count(mid)) decided.push_back(mid);
    if (decided.empty()) return false;
    const long long per_duel = in.pts.count(def.key) ? in.pts.at(def.key) : 0;

    const size_t n = ko.members.size();
    std::vector<long long> day(n, 0);
    for (size_t i = 0; i < n; ++i) {
        for (const int mid : decided)
            day[i] += scoring::ko_points(mid, ko.members[i]->ko[size_t(mid - tournament::FIRST_KO)].winner, in.winners.at(mid), in.pts);
        ko_totals[i] += day[i];
    }
    std::vector<size_t> order(n);
    std::iota(order.begin(), order.end(), size_t(0));
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return day[a] > day[b]; });

    enum { R_FIRST, R_KEY, R_LABEL, R_PER_DUEL, R_HEADS, ROUND_FIELD_COUNT };
    static const Around round_template("overzicht_ko", {"first", "key", "label", "per_duel", "heads"});
    enum { K_OWN, K_NAME, K_DAY, K_HAS_DAY, K_TOTAL, K_HAS_TOTAL, KO_FIELD_COUNT };
    static const Around row_template("overzicht_ko_row", {"own", "name", "day", "has_day", "total", "has_total"});
    enum { C_NONE, C_RIGHT, C_WRONG, C_SCORE, C_WINNER, C_POINTS, CELL_FIELD_COUNT };
    static const RowTemplate cell_template(template_text("overzicht_ko_cell"),
                                           {"none", "right", "wrong", "score", "winner", "points"});
    const std::string heads = round_heads(decided, all, in), bonus = "+" + std::to_string(per_duel);
    std::array<RowValue, ROUND_FIELD_COUNT> round;
    round[R_FIRST] = first;
    round[R_KEY] = def.key;
    round[R_LABEL] = def.label;
    round[R_PER_DUEL] = per_duel;
    round[R_HEADS] = heads;
    round_template.open(out, round);
    std::array<RowValue, KO_FIELD_COUNT> row;
    std::array<RowValue, CELL_FIELD_COUNT> cell;
    std::string score, winner;
    for (const size_t i : order) {
        const Member& member = *ko.members[i];
        row[K_OWN] = own && *own == member.id;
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
    round_template.close(out, round);
    return true;
}

}  // namespace

// GET /voorspellingen/overzicht: every approved participant's predictions of every played match,
// by match day with running totals, then the decided knock-out matches by round; public.
Response voorspellingen_overzicht(Request& req) {
    clear_stale_session(req);
    const auto pool = pool_state(req);
    if (pool->board.empty()) {
        req.session.flash("info", "Nog geen goedgekeurde deelnemers.");
        return Response::redirect("/");
    }
    const Everyone all = everyone_predictions(*pool, prediction_visibility(req));
    const auto& in = pool->inputs;
    const auto own = req.session.pid;
    bool any_played = false;
    for (const auto& [grp, matches] : in.results)
        for (const auto& [idx, score] : matches) any_played = any_played || score.complete();

    enum { P_EXACT, P_WINNER, P_NO_DAYS, PAGE_FIELD_COUNT };
    static const Around page_template("overzicht", {"exact_score", "correct_winner", "no_days"});
    std::array<RowValue, PAGE_FIELD_COUNT> top;
    top[P_EXACT] = in.pts.at("exact_score");
    top[P_WINNER] = in.pts.at("correct_winner");
    top[P_NO_DAYS] = !any_played;
    std::string content;
    content.reserve(all.all->members.size() * 8 * 1024);
    page_template.open(content, top);
    day_cards(content, all.group, in, own);
    std::vector<long long> ko_totals(all.ko.members.size(), 0);
    bool first = true;
    for (const auto& def : OVERVIEW_ROUNDS)
        if (round_card(content, def, first, *all.all, all.ko, in, ko_totals, own)) first = false;
    page_template.close(content, top);
    return render_page(req, "Voorspellingen overzicht", content, "", *pool);
}

}  // namespace kp::pages
