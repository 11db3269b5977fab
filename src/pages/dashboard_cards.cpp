/*
 * Turns the dashboard's data into rows and views for the cards and the detail pages. Champion and
 * badge pieces become View lists, while consensus, rank and drop-down rows are rendered straight
 * into one string through a RowTemplate. The head-to-head takes two steps: head_to_head picks the
 * opponent from the board, then compared_matches pairs both participants' predictions with the
 * played results, leaving the opponent's out when the viewer may not see them.
 */
#include "pages/dashboard_cards.hpp"

#include <array>

#include "pages/public_common.hpp"
#include "tournament/tournament.hpp"
#include "util/text.hpp"
#include "web/rows.hpp"

namespace kp::pages {

using scoring::LeaderboardEntry;
using web::RowTemplate;
using web::RowValue;
using web::View;
using web::ViewList;

namespace {

// A whole percentage, cut off and not rounded: 2 of 3 gives 66. An empty pool gives 0 instead of a
// division by zero.
int share(int count, int total) { return total ? int(double(count) / total * 100) : 0; }

// The limits fit the cut-off percentages: 2 of 3 is 66 and already green, 1 of 3 is 33 and already
// amber.
const char* bar_class(int pct) { return pct >= 66 ? "bg-success" : pct >= 33 ? "bg-warning" : "bg-danger"; }

}  // namespace

ViewList champion_rows(const DashboardData& d, std::optional<size_t> limit) {
    ViewList rows;
    for (const auto& [team, count] : d.champ_sorted()) {
        // A limit of 0 gives no rows; no limit gives the whole tally.
        if (limit && rows.size() >= *limit) break;
        rows.push_back(View().set("team", team).set("mine", team == d.final_pred).set("count", count)
                           .set("pct", share(count, d.n_total)));
    }
    return rows;
}

std::vector<ConsensusRow> group_consensus_rows(const std::vector<ConsensusRecord>& records) {
    std::vector<ConsensusRow> rows;
    rows.reserve(records.size());
    for (const auto& r : records) rows.push_back({r.match, r.score, r.pct, r.own});
    return rows;
}

std::string consensus_rows(const std::vector<ConsensusRow>& rows, bool with_score) {
    // The enum numbers the fields in the order of the names given to the template below. A new
    // field must go into both at the same position, or values land under the wrong name.
    enum { MATCH, WITH_SCORE, SCORE, PCT, BAR, OWN, FIELD_COUNT };
    static const RowTemplate row_template(web::template_text("dash_consensus_row"),
                                          {"match", "with_score", "score", "pct", "bar", "own"});
    std::string out;
    // One array serves all rows, so each pass must set every field; a skipped one would keep the
    // previous row's value.
    std::array<RowValue, FIELD_COUNT> row;
    for (const auto& r : rows) {
        row[MATCH] = r.match;
        row[WITH_SCORE] = with_score;
        row[SCORE] = r.score;
        row[PCT] = r.pct;
        row[BAR] = bar_class(r.pct);
        row[OWN] = r.own;
        row_template.render(out, row);
    }
    return out;
}

HeadToHead head_to_head(const DashboardData& d, const std::string& pid_param) {
    HeadToHead h;
    for (const auto& e : d.board())
        if (e.id != d.own->id) h.others.push_back(&e);
    const auto wanted = text::parse_int(pid_param);
    // A missing pid, text that is no number and 0 all count as no choice, and the first other
    // entry is taken.
    if (!wanted || *wanted == 0) {
        h.compared = h.others.empty() ? nullptr : h.others.front();
        return h;
    }
    // An id that is not among the others, the viewer's own included, leaves compared null.
    for (const auto* e : h.others)
        if (e->id == *wanted) h.compared = e;
    return h;
}

std::string compare_options(const HeadToHead& h2h) {
    enum { ID, NAME, SELECTED, FIELD_COUNT };
    static const RowTemplate row_template(web::template_text("dash_option_row"), {"id", "name", "selected"});
    std::string out;
    std::array<RowValue, FIELD_COUNT> row;
    for (const auto* e : h2h.others) {
        row[ID] = e->id;
        row[NAME] = e->name;
        // Comparing addresses is enough, because compared is one of the pointers in others.
        row[SELECTED] = e == h2h.compared;
        row_template.render(out, row);
    }
    return out;
}

std::vector<ComparedMatch> compared_matches(const DashboardData& d, const LeaderboardEntry& other,
                                            const scoring::PredictionVisibility& visible) {
    const bool secret = !visible.may_see(scoring::Stage::Group, other.id);
    // While secret, the other's predictions are not even looked up: every match then has an empty
    // other and 0 points, and other_secret tells this apart from a missing prediction.
    const Member* theirs = secret ? nullptr : d.member(other.id);
    const auto& pts = d.pool->inputs.pts;
    const auto complete = [](const Score* s) { return s ? std::optional<Score>(*s) : std::nullopt; };
    std::vector<ComparedMatch> out;
    for (const auto& grp : tournament::group_letters()) {
        const auto played = d.pool->inputs.results.find(grp);
        if (played == d.pool->inputs.results.end()) continue;
        for (const auto& [idx, result] : played->second) {
            // The range check comes before the index is used on the fixed list of pairs.
            if (!result.complete() || idx < 0 || idx >= tournament::MATCHES_PER_GROUP) continue;
            const auto& pair = tournament::GROUP_MATCHES.at(grp)[size_t(idx)];
            ComparedMatch m{pair.home, pair.away, score_text(result), complete(d.own_pred(grp, idx)),
                            complete(theirs ? group_pred(*theirs, grp, idx) : nullptr)};
            m.other_secret = secret;
            if (m.own) m.own_points = scoring::match_points(*m.own, result, pts);
            if (m.other) m.other_points = scoring::match_points(*m.other, result, pts);
            out.push_back(std::move(m));
        }
    }
    return out;
}

ViewList badge_views(const DashboardData& d) {
    ViewList out;
    // earned[i] belongs to BADGES[i] purely by position, so earned_badges must return its marks in
    // the table's order.
    for (size_t i = 0; i < BADGES.size(); ++i)
        out.push_back(View().set("key", BADGES[i].key).set("icon", BADGES[i].icon).set("name", BADGES[i].name)
                          .set("description", BADGES[i].description).set("earned", d.earned[i]));
    return out;
}

std::string rank_rows(const DashboardData& d, std::optional<size_t> limit) {
    enum { OWN, RANK, NAME, SCORE, FULL, GAINED, HAS_GAINED, UP, DOWN, STILL, FIELD_COUNT };
    static const RowTemplate row_template(
        web::template_text("dash_rank_row"),
        {"own", "rank", "name", "score", "full", "gained", "has_gained", "up", "down", "still"});
    const auto& board = d.board();
    const size_t n = limit ? std::min(*limit, board.size()) : board.size();
    std::string out;
    out.reserve(n * 200);
    std::array<RowValue, FIELD_COUNT> row;
    for (size_t i = 0; i < n; ++i) {
        const auto& e = board[i];
        // The changes follow the board's order, one per entry, or there are none.
        const RankChange* c = i < d.rank_changes->size() ? &(*d.rank_changes)[i] : nullptr;
        const int change = c ? c->change : 0;
        row[OWN] = e.id == d.own->id;
        row[RANK] = e.rank;
        row[NAME] = e.name;
        row[SCORE] = e.score;
        row[FULL] = !limit.has_value();
        row[GAINED] = c ? c->pts_gained : 0LL;
        row[HAS_GAINED] = c && c->pts_gained > 0;
        // A positive change is a climb: from rank 5 to 3 gives UP 2, from 3 to 5 gives DOWN 2,
        // without a sign. The unused direction is false, and an entry without a known change
        // counts as still.
        row[UP] = change > 0 ? RowValue(change) : RowValue(false);
        row[DOWN] = change < 0 ? RowValue(-change) : RowValue(false);
        row[STILL] = change == 0;
        row_template.render(out, row);
    }
    return out;
}

}  // namespace kp::pages
