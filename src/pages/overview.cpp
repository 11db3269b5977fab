// At 1,000 participants and every group result the page holds 72,000 prediction rows: they are
// read in one pass per prediction table and written through row templates.
#include "pages/overview.hpp"

#include <algorithm>
#include <array>
#include <numeric>
#include <unordered_map>

#include "pages/entry_components.hpp"
#include "pages/public_common.hpp"
#include "storage/db.hpp"
#include "storage/settings.hpp"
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

constexpr int KO_COUNT = tournament::NUM_KO_MATCHES;

int match_slot(const std::string& grp, int idx) { return *tournament::group_index(grp) * tournament::MATCHES_PER_GROUP + idx; }

struct KoPick {
    std::optional<int> h, a;
    std::string winner;
};

// The approved participants by name, with everything of theirs that the page shows.
struct Everyone {
    struct Member {
        long long id;
        std::string name;
        std::array<Score, tournament::NUM_GROUP_MATCHES> scores{};
        std::array<KoPick, KO_COUNT> ko{};
    };
    std::vector<Member> members;
    KoMap ko_results;
    Best3Picks picks;
};

// Every approved participant's predictions for display, read once. This is the one place where
// this page reads other participants' predictions.
Everyone everyone_predictions(const scoring::PoolState& pool) {
    Everyone e;
    e.members.reserve(pool.board.size());
    for (const auto& entry : pool.board) e.members.push_back({entry.id, entry.name});
    std::sort(e.members.begin(), e.members.end(), [](const auto& a, const auto& b) {
        return a.name != b.name ? a.name < b.name : a.id < b.id;
    });
    std::unordered_map<long long, size_t> index;
    index.reserve(e.members.size());
    for (size_t i = 0; i < e.members.size(); ++i) index.emplace(e.members[i].id, i);

    auto db = storage::get_db();
    SQLite::Transaction tx(db);
    storage::visit_match_preds(db, [&](const storage::MatchPredRow& row) {
        const auto it = index.find(row.pid);
        const auto g = tournament::group_index(row.grp);
        if (it == index.end() || !g || row.idx < 0 || row.idx >= tournament::MATCHES_PER_GROUP) return;
        e.members[it->second].scores[size_t(*g * tournament::MATCHES_PER_GROUP + row.idx)] = row.score;
    });
    storage::visit_ko_pred_records(db, [&](const storage::KoPredRecordRow& row) {
        const auto it = index.find(row.pid);
        if (it == index.end() || row.mid < tournament::FIRST_KO || row.mid > tournament::LAST_KO) return;
        e.members[it->second].ko[size_t(row.mid - tournament::FIRST_KO)] = {row.h, row.a, std::string(row.winner)};
    });
    e.ko_results = storage::get_ko_results(db);
    e.picks = storage::read_best3(db, storage::BEST3_PICKS);
    tx.commit();
    return e;
}

// ---- match days ----

enum MatchField { M_OWN, M_NAME, M_NONE, M_SCORE, M_EXACT, M_WINNER, M_WRONG, M_BONUS, M_LABEL, M_EARNED, M_POINTS, M_TOTAL,
                  MATCH_FIELD_COUNT };
const std::vector<std::string> MATCH_FIELDS{"own",   "name",  "none",   "score",  "exact",  "winner",
                                            "wrong", "bonus", "label",  "earned", "points", "total"};

const Score* complete_result(const ScoresByGroup& results, const std::string& grp, int idx) {
    const auto g = results.find(grp);
    if (g == results.end()) return nullptr;
    const auto m = g->second.find(idx);
    return m != g->second.end() && m->second.complete() ? &m->second : nullptr;
}

// The table of one played match: everyone ordered by this match's points, ties in name order.
std::string match_rows(const Everyone& all, const tournament::ScheduledMatch& m, const Score& result,
                       const std::vector<long long>& totals, const scoring::PointsTable& pts, std::optional<long long> own) {
    static const RowTemplate row_template(template_text("overzicht_match_row"), MATCH_FIELDS);
    const size_t slot = size_t(match_slot(m.grp, m.idx));
    const size_t n = all.members.size();
    std::vector<long long> points(n);
    std::vector<size_t> order(n);
    for (size_t i = 0; i < n; ++i) points[i] = scoring::match_points(all.members[i].scores[slot], result, pts);
    std::iota(order.begin(), order.end(), size_t(0));
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return points[a] > points[b]; });

    const std::string exact_bonus = "+" + std::to_string(pts.at("exact_score"));
    const std::string winner_bonus = "+" + std::to_string(pts.at("correct_winner"));
    const std::string home_label = text::utf8_prefix(m.home_d, 10), away_label = text::utf8_prefix(m.away_d, 10);
    std::string out;
    out.reserve(n * 160);
    std::array<RowValue, MATCH_FIELD_COUNT> row;
    for (const size_t i : order) {
        const auto& member = all.members[i];
        const Score& pred = member.scores[slot];
        const bool none = !pred.complete();
        const Outcome o = scoring::match_outcome(pred, result);
        const std::string score = none ? "" : score_text(pred);
        row[M_OWN] = own && *own == member.id;
        row[M_NAME] = member.name;
        row[M_NONE] = none;
        row[M_SCORE] = score;
        row[M_EXACT] = !none && o == Outcome::Exact;
        row[M_WINNER] = !none && o == Outcome::Winner;
        row[M_WRONG] = !none && o == Outcome::None;
        row[M_BONUS] = o == Outcome::Exact ? exact_bonus : winner_bonus;
        row[M_LABEL] = none ? "" : *pred.home > *pred.away ? home_label : *pred.home < *pred.away ? away_label : "gelijk";
        row[M_EARNED] = points[i] > 0;
        row[M_POINTS] = points[i];
        row[M_TOTAL] = totals[i];
        row_template.render(out, row);
    }
    return out;
}

ViewList day_cards(const Everyone& all, const scoring::SharedInputs& in, std::optional<long long> own) {
    const std::string today = timefmt::date(clock::now());
    std::vector<long long> totals(all.members.size(), 0);
    ViewList cards;
    for (const auto& [date, matches] : tournament::schedule_by_date()) {
        std::vector<std::pair<const tournament::ScheduledMatch*, const Score*>> played;
        std::vector<std::string> open;
        for (const auto& m : matches) {
            if (const Score* r = complete_result(in.results, m.grp, m.idx)) played.emplace_back(&m, r);
            else open.push_back(m.home_d + " " + std::string(EN_DASH) + " " + m.away_d + " (" + m.time + ")");
        }
        if (played.empty()) continue;
        // The totals include the whole day, in every table of the day.
        for (const auto& [m, r] : played) {
            const size_t slot = size_t(match_slot(m->grp, m->idx));
            for (size_t i = 0; i < all.members.size(); ++i) totals[i] += scoring::match_points(all.members[i].scores[slot], *r, in.pts);
        }
        const std::string prefix = date == today ? "📌 Vandaag — " : date < today ? "✅ " : "";
        ViewList blocks;
        for (const auto& [m, r] : played)
            blocks.push_back(View()
                                 .set("key", m->grp + "_" + std::to_string(m->idx)).set("grp", m->grp).set("home", m->home_d).set("away", m->away_d)
                                 .set("result", score_text(*r)).set("time", m->time).set("venue", m->venue)
                                 .set("rows", match_rows(all, *m, *r, totals, in.pts, own)));
        std::string rest;
        for (const auto& o : open) rest += (rest.empty() ? "" : " · ") + o;
        cards.push_back(View()
                            .set("date", date)
                            .set("header", prefix + timefmt::weekday_day_month_year_long(timefmt::parse_date(date)))
                            .set("blocks", blocks).set("has_open", !open.empty()).set("open", rest));
    }
    return cards;
}

// ---- knock-out rounds ----

struct RoundDef {
    const char* key;
    const char* label;
};
constexpr RoundDef ROUNDS[] = {{"r32", "Ronde van 32"}, {"r16", "Ronde van 16"}, {"qf", "Kwartfinale"},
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

enum KoField { K_OWN, K_NAME, K_CELLS, K_DAY, K_HAS_DAY, K_TOTAL, K_HAS_TOTAL, KO_FIELD_COUNT };
const std::vector<std::string> KO_FIELDS{"own", "name", "cells", "day", "has_day", "total", "has_total"};
enum CellField { C_NONE, C_RIGHT, C_SCORE, C_WINNER, C_POINTS, CELL_FIELD_COUNT };
const std::vector<std::string> CELL_FIELDS{"none", "right", "score", "winner", "points"};

std::optional<View> round_card(const RoundDef& def, const Everyone& all, const scoring::SharedInputs& in,
                               std::vector<long long>& ko_totals, std::optional<long long> own) {
    std::vector<int> decided;
    for (const int mid : tournament::ko_match_ids())
        if (tournament::round_of(mid) == def.key && in.winners.count(mid)) decided.push_back(mid);
    if (decided.empty()) return std::nullopt;
    const long long per_duel = in.pts.count(def.key) ? in.pts.at(def.key) : 0;

    ViewList heads;
    for (const int mid : decided) {
        const std::string& winner = in.winners.at(mid);
        const auto teams = bracket_teams(mid, in.rankings, all.picks, in.winners);
        const KoRecord* r = all.ko_results.count(mid) ? &all.ko_results.at(mid) : nullptr;
        View h;
        h.set("mid", mid);
        ViewList sides;
        for (int side = 0; side < 2; ++side) {
            const std::string& team = side == 0 ? teams.first : teams.second;
            const std::string shown = slot_text(mid, side, team);
            sides.push_back(View().set("text", shown).set("won", !winner.empty() && (team == winner || shown == winner)));
        }
        h.set("first", sides[0]).set("second", sides[1]);
        h.set("has_score", r && r->h.has_value()).set("score", r ? score_text(Score{r->h, r->a}) : "");
        h.set("pen", r && !r->pen.empty());
        heads.push_back(std::move(h));
    }

    static const RowTemplate cell_template(template_text("overzicht_ko_cell"), CELL_FIELDS);
    static const RowTemplate row_template(template_text("overzicht_ko_row"), KO_FIELDS);
    const size_t n = all.members.size();
    std::vector<std::string> cells(n);
    std::vector<long long> day(n, 0);
    std::array<RowValue, CELL_FIELD_COUNT> cell;
    const std::string bonus = "+" + std::to_string(per_duel);
    for (size_t i = 0; i < n; ++i) {
        for (const int mid : decided) {
            const KoPick& p = all.members[i].ko[size_t(mid - tournament::FIRST_KO)];
            const long long points = scoring::ko_points(mid, p.winner, in.winners.at(mid), in.pts);
            const std::string score = score_text(Score{p.h, p.a});
            const std::string winner = text::utf8_prefix(p.winner, 10);
            cell[C_NONE] = p.winner.empty();
            cell[C_RIGHT] = !p.winner.empty() && p.winner == in.winners.at(mid);
            cell[C_SCORE] = score;
            cell[C_WINNER] = winner;
            cell[C_POINTS] = bonus;
            cell_template.render(cells[i], cell);
            day[i] += points;
        }
        ko_totals[i] += day[i];
    }
    std::vector<size_t> order(n);
    std::iota(order.begin(), order.end(), size_t(0));
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return day[a] > day[b]; });
    std::string rows;
    rows.reserve(n * (120 + decided.size() * 120));
    std::array<RowValue, KO_FIELD_COUNT> row;
    for (const size_t i : order) {
        row[K_OWN] = own && *own == all.members[i].id;
        row[K_NAME] = all.members[i].name;
        row[K_CELLS] = cells[i];
        row[K_DAY] = day[i];
        row[K_HAS_DAY] = day[i] > 0;
        row[K_TOTAL] = ko_totals[i];
        row[K_HAS_TOTAL] = ko_totals[i] > 0;
        row_template.render(rows, row);
    }
    View v;
    v.set("key", def.key).set("label", def.label).set("per_duel", per_duel).set("heads", heads).set("rows", rows);
    return v;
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
    const Everyone all = everyone_predictions(*pool);
    const auto& in = pool->inputs;
    const auto own = req.session.pid;

    ViewList rounds;
    std::vector<long long> ko_totals(all.members.size(), 0);
    for (const auto& def : ROUNDS)
        if (auto card = round_card(def, all, in, ko_totals, own)) rounds.push_back(std::move(*card));

    View view;
    view.set("exact_score", in.pts.at("exact_score")).set("correct_winner", in.pts.at("correct_winner"));
    const ViewList days = day_cards(all, in, own);
    view.set("days", days).set("no_days", days.empty()).set("rounds", rounds).set("has_rounds", !rounds.empty());
    return render_page(req, "Voorspellingen overzicht", page("overzicht", view), "", *pool);
}

}  // namespace kp::pages
