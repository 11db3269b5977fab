/*
 * Turns the counts of simulated tournaments into the texts and view values of the chances page and
 * of a participant's own card. shown_chances first settles which finished figures may be shown and
 * whether newer ones are due; the table and the card then both read that one result. Rows of the
 * figures are found through index_of, since the leaderboard can hold participants the figures
 * lack. Counts become percentages in chance_text, so a share reads the same in the table, the card
 * and its match outcomes.
 */
#include "pages/chances.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "pages/frame.hpp"
#include "pages/public_common.hpp"
#include "tournament/tournament.hpp"
#include "util/timefmt.hpp"
#include "web/guards.hpp"
#include "web/render.hpp"
#include "web/rows.hpp"

namespace kp::pages {

using namespace web;

namespace {

// Rounds half up in whole numbers: 1 of 8 is (200 + 8) / 16 = 13. The total must not be zero,
// which callers have to rule out.
int whole_percent(int count, int total) { return int((200LL * count + total) / (2LL * total)); }

// Indexes into the row array; the order must match CHANCE_FIELDS name for name, or values land
// under the wrong field.
enum ChanceField { C_OWN, C_HAS_MEDAL, C_MEDAL, C_RANK, C_ID, C_NAME, C_SCORE, C_FIRST, C_HAS_PRIZE, C_PRIZE, CHANCE_FIELD_COUNT };
const std::vector<std::string> CHANCE_FIELDS{"own", "has_medal", "medal", "rank", "id", "name", "score", "first", "has_prize", "prize"};

// The table of /kansen, in leaderboard order; "–" for a participant approved after the figures.
std::string chance_rows(const scoring::PoolState& pool, const scoring::Chances& chances, const Session& session) {
    // Built on the first call and shared by later requests.
    static const RowTemplate row_template(template_text("chances_row"), CHANCE_FIELDS);
    std::string out;
    std::array<RowValue, CHANCE_FIELD_COUNT> row;
    for (const auto& e : pool.board) {
        const auto i = chances.index_of(e.id);
        const std::string m = medal(e.rank);
        const std::string first = i ? chance_text(chances.rows[*i].firsts, chances.tournaments) : chance_text(0, 0);
        const std::string prize = i ? chance_text(chances.rows[*i].prizes, chances.tournaments) : chance_text(0, 0);
        row[C_OWN] = session.pid && *session.pid == e.id;
        row[C_HAS_MEDAL] = !m.empty();
        row[C_MEDAL] = m;
        row[C_RANK] = e.rank;
        row[C_ID] = e.id;
        row[C_NAME] = e.name;
        row[C_SCORE] = e.score;
        row[C_FIRST] = first;
        row[C_HAS_PRIZE] = chances.prize_places > 0;
        row[C_PRIZE] = prize;
        row_template.render(out, row);
    }
    return out;
}

// One match of the next match day as the card shows it.
View need_view(const scoring::Need& need, const scoring::Chances& chances, size_t row) {
    const auto& m = *need.match;
    const auto& pair = tournament::GROUP_MATCHES_D.at(m.grp)[size_t(m.idx)];
    const std::array<std::string, scoring::OUTCOME_COUNT> label{pair.home + " wint", "Gelijkspel", pair.away + " wint"};
    View v;
    v.set("home", pair.home).set("away", pair.away);
    ViewList outcomes;
    // Both start outside 0 to 100, so the first outcome shown replaces them. With no outcome at
    // all, highest stays below lowest and nothing matters.
    int lowest = 101, highest = -1;
    for (int o = 0; o < scoring::OUTCOME_COUNT; ++o) {
        // An outcome without a chance is left off the card. whole_percent divides by this
        // outcome's tournaments unchecked, so an outcome with none must have no chance set.
        if (!need.chance[size_t(o)]) continue;
        const int pct = whole_percent(m.firsts[o][row], m.tournaments[o]);
        lowest = std::min(lowest, pct);
        highest = std::max(highest, pct);
        outcomes.push_back(View().set("label", label[size_t(o)]).set("chance", chance_text(m.firsts[o][row], m.tournaments[o]))
                               .set("best", need.best && *need.best == o));
    }
    // Outcomes whose whole percentages agree make no difference worth showing.
    const bool matters = need.best && highest > lowest;
    // The best flag was set before all percentages were known, so it is taken back here when they
    // turn out equal.
    if (!matters)
        for (auto& o : outcomes) o.set("best", false);
    v.set("outcomes", outcomes).set("known", need.best.has_value());
    v.set("matters", matters);
    if (matters) {
        const int o = *need.best;
        const double overall = double(chances.rows[row].firsts) / chances.tournaments;
        // Percentage points above the participant's overall chance, taken from unrounded shares.
        // It can differ from the shown figures: 30.4% against 20.6% gives 10, though they read 30%
        // and 21%. A gain that rounds to 0 is not announced.
        const long long gain = std::llround(100 * (*need.chance[size_t(o)] - overall));
        v.set("best", label[size_t(o)]).set("best_chance", chance_text(m.firsts[o][row], m.tournaments[o]))
            .set("has_gain", gain > 0).set("gain", gain);
    }
    return v;
}

}  // namespace

std::string chance_text(int count, int tournaments) {
    // Comes before whole_percent, which would divide by zero; chance_rows passes 0, 0 on purpose
    // to get this dash.
    if (tournaments <= 0) return "–";
    const int pct = whole_percent(count, tournaments);
    // With 10000 tournaments, 3 wins round to 0 and show "<1%", while 9996 round to 100 and show
    // ">99%". Exactly 0 and exactly 10000 keep their plain "0%" and "100%".
    if (pct == 0 && count > 0) return "<1%";
    if (pct == 100 && count < tournaments) return ">99%";
    return std::to_string(pct) + "%";
}

std::string dutch_number(long long n) {
    std::string digits = std::to_string(n < 0 ? -n : n), out;
    for (size_t i = 0; i < digits.size(); ++i) {
        // A dot goes in where a multiple of three digits is left: 1234567 gets one with 6 and with
        // 3 left, giving 1.234.567.
        if (i > 0 && (digits.size() - i) % 3 == 0) out += '.';
        out += digits[i];
    }
    return n < 0 ? "-" + out : out;
}

ShownChances shown_chances(const scoring::PoolState& pool) {
    ShownChances s;
    s.started = scoring::chances_started(pool.inputs);
    if (!s.started) return s;
    // Figures from a run made before any result was in are dropped, so the page counts as still
    // waiting.
    if (auto figures = pool.chances(); figures && figures->started) s.figures = std::move(figures);
    // Older figures stay visible while this is set. Without a runner nothing new can be on its
    // way, so it stays false.
    s.pending = pool.runner && (!s.figures || s.figures->version != pool.version);
    // Skips the date and its separator, 11 characters, leaving the time.
    if (s.figures) s.updated = timefmt::iso_minutes(s.figures->finished).substr(11);
    return s;
}

std::string chance_card(const scoring::PoolState& pool, const ShownChances& shown, long long pid) {
    if (!pool.entry(pid)) return "";
    // started, pending and ready are set in every case; the other values exist only when the
    // figures have a row for this participant, so the template must test ready first.
    View v;
    v.set("started", shown.started).set("pending", shown.pending);
    const scoring::Chances* figures = shown.figures.get();
    const auto found = figures ? figures->index_of(pid) : std::optional<size_t>();
    v.set("ready", found.has_value());
    if (found) {
        const size_t row = found.value_or(0);
        const auto& chances = *figures;
        const auto& r = chances.rows[row];
        v.set("first", chance_text(r.firsts, chances.tournaments)).set("tournaments", dutch_number(chances.tournaments));
        v.set("has_prize", chances.prize_places > 0).set("prize", chance_text(r.prizes, chances.tournaments))
            .set("places", chances.prize_places);
        ViewList needs;
        for (const auto& need : scoring::needs(chances, row)) needs.push_back(need_view(need, chances, row));
        v.set("has_next", !needs.empty()).set("needs", needs);
        if (!chances.next_day.empty())
            v.set("day", timefmt::weekday_day_month(timefmt::parse_date(chances.next_day)));
        v.set("updated", shown.updated);
    }
    return page("chance_card", v);
}

// GET /kansen: public; clears a stale session first. Everyone's chance of finishing first and in
// the prize places, and for a signed-in participant their own card.
Response kansen(Request& req) {
    // Must precede the uses of session.pid below, which mark the own row and choose the card.
    clear_stale_session(req);
    // Held for the whole request, so table, card and page frame all show the same state of the
    // pool.
    const auto pool = pool_state(req);
    const ShownChances shown = shown_chances(*pool);
    View view;
    view.set("started", shown.started).set("ready", shown.figures != nullptr).set("pending", shown.pending);
    if (const auto& chances = shown.figures) {
        view.set("empty", pool->board.empty()).set("updated", shown.updated);
        view.set("tournaments", dutch_number(chances->tournaments)).set("has_prize", chances->prize_places > 0)
            .set("places", chances->prize_places);
        view.set("rows", chance_rows(*pool, *chances, req.session));
        if (req.session.pid) view.set("card", chance_card(*pool, shown, *req.session.pid));
    }
    return render_page(req, "Kansen", page("chances", view), "", *pool);
}

}  // namespace kp::pages
