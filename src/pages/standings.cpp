/*
 * Serves three public pages: the group tables computed from match results, and two rankings of the
 * pool. Both rankings clear a stale session first, fetch the pool state and pass it through
 * `ranked`, which has ranking_rows fill a row template for each participant. Each then adds its
 * own part: the visitor's position on one; winning chances, the exact-score leader and a rank
 * chart on the other. The position panel and the badges for the exact-score leader and the last
 * place wait for the deadline.
 */
#include "pages/standings.hpp"

#include <algorithm>
#include <array>

#include "pages/chances.hpp"
#include "pages/frame.hpp"
#include "pages/public_common.hpp"
#include "pages/rank_chart.hpp"
#include "scoring/locks.hpp"
#include "storage/predictions.hpp"
#include "tournament/standings.hpp"
#include "tournament/tournament.hpp"
#include "web/guards.hpp"
#include "web/render.hpp"
#include "web/rows.hpp"

namespace kp::pages {

using namespace web;
using scoring::LeaderboardEntry;

namespace {

using Board = std::vector<LeaderboardEntry>;

// How many of the leaders the chart of /stand follows.
constexpr size_t TOP_CHART = 10;

// The fields of a row of both ranking tables, in the order of RANKING_FIELDS.
enum RankingField { R_OWN, R_HAS_MEDAL, R_MEDAL, R_RANK, R_ID, R_NAME, R_SCORE, R_STARTED, R_SHOW_MAX, R_MAX, R_MATCH_DONE, R_KO_DONE, R_INCOMPLETE,
                    R_PRIZE, R_PRIZE_AMOUNT, R_SHOOTER, R_SHOOTER_PRIZE, R_SPOON, R_SPOON_PRIZE, R_HAS_CHANCE, R_CHANCE, RANKING_FIELD_COUNT };
// The enum values index the row array, so a field added or moved here needs the same change in
// RankingField; RANKING_FIELD_COUNT stays last because it sizes the array.
const std::vector<std::string> RANKING_FIELDS{"own",      "has_medal",     "medal",      "rank",      "id",
                                              "name",     "score",         "started",    "show_max",  "max",
                                              "match_done", "ko_done",     "incomplete", "prize",     "prize_amount",
                                              "shooter",  "shooter_prize", "spoon",      "spoon_prize",
                                              "has_chance", "chance"};

// Rows of both ranking tables: position, badges, completeness and the own-row mark; the chance of
// finishing first when `chances` are given.
std::string ranking_rows(const RowTemplate& row_template, const Board& board, const scoring::Prizes& prizes, bool started,
                         const Session& session, const scoring::Chances* chances = nullptr) {
    // Points into `board`, so the address test in the loop marks exactly this entry, even when
    // names are equal.
    const LeaderboardEntry* shooter = best_shooter(board);
    const long long medal_prize[] = {prizes.prijs_1e, prizes.prijs_2e, prizes.prijs_3e};
    std::string out;
    out.reserve(board.size() * 700);
    // One array serves all rows, so each pass must set every field; one left out would keep the
    // previous participant's value.
    std::array<RowValue, RANKING_FIELD_COUNT> row;
    for (const auto& e : board) {
        const std::string m = medal(e.rank);
        row[R_OWN] = session.pid && *session.pid == e.id;
        row[R_HAS_MEDAL] = !m.empty();
        row[R_MEDAL] = m;
        row[R_RANK] = e.rank;
        row[R_ID] = e.id;
        row[R_NAME] = e.name;
        row[R_SCORE] = e.score;
        row[R_STARTED] = started;
        row[R_SHOW_MAX] = started && e.max_possible > e.score;
        row[R_MAX] = e.max_possible;
        row[R_MATCH_DONE] = e.match_done;
        row[R_KO_DONE] = e.ko_done;
        row[R_INCOMPLETE] = e.match_done < tournament::NUM_GROUP_MATCHES;
        row[R_PRIZE] = e.rank <= 3;
        // The test on the rank also guards the index: rank 2 reads medal_prize[1], while rank 4
        // would read past the array.
        row[R_PRIZE_AMOUNT] = e.rank <= 3 ? medal_prize[e.rank - 1] : 0;
        row[R_SHOOTER] = started && shooter == &e;
        row[R_SHOOTER_PRIZE] = prizes.prijs_schutter;
        // Only the last entry, and only from four participants on: in a board of three the last
        // one already has a prize place.
        row[R_SPOON] = started && &e == &board.back() && board.size() > 3;
        row[R_SPOON_PRIZE] = prizes.prijs_troost;
        // "–" for a participant approved after the figures.
        const auto chance_row = chances ? chances->index_of(e.id) : std::nullopt;
        // With no figures, or no row for this id, 0 out of 0 stands in.
        const std::string chance = chance_row ? chance_text(chances->rows[*chance_row].firsts, chances->tournaments) : chance_text(0, 0);
        row[R_HAS_CHANCE] = chances != nullptr;
        row[R_CHANCE] = chance;
        row_template.render(out, row);
    }
    return out;
}

// "Jouw positie" panel: only after the start and for a participant on the leaderboard.
std::optional<View> own_panel(const Board& board, const Session& session) {
    if (!session.pid) return std::nullopt;
    const auto own = std::find_if(board.begin(), board.end(), [&](const auto& e) { return e.id == *session.pid; });
    if (own == board.end()) return std::nullopt;
    View v;
    v.set("id", own->id).set("rank", own->rank).set("total", int(board.size())).set("score", own->score);
    v.set("has_open", own->max_possible > own->score).set("open", own->max_possible - own->score);
    if (own != board.begin()) {
        // The neighbour above in board order. With 43 points above and 40 here the gap is 3; on
        // equal scores `behind` is false. The first entry has no neighbour, so these fields stay
        // unset.
        const auto& above = *(own - 1);
        v.set("behind", above.score > own->score).set("gap", above.score - own->score).set("above_name", above.name);
    }
    return v;
}

// Builds one group's table and its list of matches with a score. A group without results uses a
// shared empty map, static so that the reference stays valid, and its table is still computed.
View group_table(const std::string& grp, const ScoresByGroup& results) {
    static const GroupScores none;
    const auto it = results.find(grp);
    const GroupScores& scores = it == results.end() ? none : it->second;
    ViewList rows;
    int pos = 0;
    for (const auto& t : tournament::calc_standings_full(grp, scores)) {
        ++pos;
        // One class per place, so the index allows at most four teams: places 1 and 2 share a
        // colour, 3 has its own and 4 has none.
        static const char* const BG[] = {"table-success", "table-success", "table-warning", ""};
        // The goal difference gets a plus sign only when positive: "+3", "0", "-2".
        rows.push_back(View().set("pos", pos).set("bg", BG[pos - 1]).set("team", t.team).set("played", t.gespeeld)
                           .set("pts", t.pts).set("pts_pos", t.pts > 0)
                           .set("gd", (t.gd > 0 ? "+" : "") + std::to_string(t.gd)).set("gf", t.gf));
    }
    ViewList played;
    const auto& pairs = tournament::GROUP_MATCHES.at(grp);
    for (int i = 0; i < tournament::MATCHES_PER_GROUP; ++i) {
        const auto s = scores.find(i);
        if (s == scores.end()) continue;
        const Score& sc = s->second;
        // An incomplete score leaves all four flags false, and && keeps its goals from being read.
        // For 2-1 only the home side is bold and winning; for 1-1 both are bold and neither wins.
        const bool known = sc.complete();
        played.push_back(View().set("home", pairs[size_t(i)].home).set("away", pairs[size_t(i)].away)
                             .set("score", score_text(sc))
                             .set("home_bold", known && *sc.home >= *sc.away).set("away_bold", known && *sc.away >= *sc.home)
                             .set("home_win", known && *sc.home > *sc.away).set("away_win", known && *sc.away > *sc.home));
    }
    return View().set("grp", grp).set("rows", rows).set("played", played).set("has_played", !played.empty());
}

// The leaderboard with prizes as both ranking pages show it, rows from the named row template.
struct Ranked {
    // Read once per ranking, so that the rows and the page's own flag agree even if the deadline
    // passes meanwhile.
    bool started;
    // Shared ownership keeps the board alive while the page is built from it.
    std::shared_ptr<const scoring::PoolState> pool;
    View view;
};
Ranked ranked(const Request& req, const RowTemplate& row_template, std::shared_ptr<const scoring::PoolState> pool,
              const scoring::Chances* chances = nullptr) {
    // The parameter `pool` is moved from here, so the code below uses r.pool.
    Ranked r{scoring::deadline_passed(), std::move(pool), View()};
    r.view.set("started", r.started)
        .set("rows", ranking_rows(row_template, r.pool->board, r.pool->prizes, r.started, req.session, chances))
        .set("empty", r.pool->board.empty());
    return r;
}

}  // namespace

// GET /groepstanden: public; the actual tables of the twelve groups from the results so far.
Response groepstanden(Request& req) {
    const auto results = storage::get_match_results();
    ViewList groups;
    for (const auto& grp : tournament::group_letters()) groups.push_back(group_table(grp, results));
    View view;
    view.set("started", scoring::deadline_passed()).set("groups", groups);
    return render_page(req, "WK Groepsstanden", page("standings_groups", view));
}

// GET /poulestanden: public; clears a stale session first. The ranking with prizes and own position.
Response poulestanden(Request& req) {
    // Must come before ranked and own_panel, which read req.session.pid to find the visitor's own
    // entry.
    clear_stale_session(req);
    static const RowTemplate row(template_text("standings_pool_row"), RANKING_FIELDS);
    const Ranked r = ranked(req, row, pool_state(req));
    View view = r.view;
    if (r.started)
        if (const auto panel = own_panel(r.pool->board, req.session)) view.set("panel", *panel);
    return render_page(req, "Groepstanden", page("standings_pool", view), "", *r.pool);
}

// GET /stand: public; clears a stale session first. The full ranking with knock-out progress.
Response stand(Request& req) {
    clear_stale_session(req);
    static const RowTemplate row(template_text("standings_full_row"), RANKING_FIELDS);
    const auto pool = pool_state(req);
    const ShownChances chances = shown_chances(*pool);
    // `pool` is passed as a copy because it is used again below; `chances` stays in scope and so
    // keeps the figures behind the raw pointer.
    const Ranked r = ranked(req, row, pool, chances.figures.get());
    View view = r.view;
    // The chances need both figures and participants; after the start without figures,
    // chance_waiting is set instead.
    view.set("has_chance", chances.figures && !pool->board.empty()).set("chance_waiting", chances.started && !chances.figures)
        .set("chance_pending", chances.pending);
    if (chances.figures) view.set("tournaments", dutch_number(chances.figures->tournaments)).set("updated", chances.updated);
    if (const LeaderboardEntry* shooter = best_shooter(r.pool->board); r.started && shooter)
        view.set("shooter", View().set("name", shooter->name).set("exact", shooter->exact).set("prize", r.pool->prizes.prijs_schutter));
    std::vector<long long> top;
    // The board's first ten entries, or fewer in a smaller pool; with a single participant the
    // chart adds the points as bars.
    for (size_t i = 0; i < r.pool->board.size() && i < TOP_CHART; ++i) top.push_back(r.pool->board[i].id);
    const std::string chart = rank_chart(*r.pool, top, "top-chart", "Verloop van de top 10");
    view.set("has_chart", !chart.empty()).set("rank_chart", chart);
    return render_page(req, "Stand", page("standings_full", view), "", *r.pool);
}

}  // namespace kp::pages
