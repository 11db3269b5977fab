/*
 * Answers the request for the home page by combining parts made for one viewer with larger parts
 * that many viewers share. The index handler takes one pool state, counts the results per match
 * day once, and passes both down to the helpers, so a single response describes one moment.
 * Helpers that lay out shared parts go through pool.derived with a key and a mask of dependencies;
 * whatever else changes their text, such as the date or the deadline, has to be in the key. Rank
 * movements are taken before the standings are laid out, because they decide whether the shared
 * table can be used. The viewer's own row is marked by a selector instead of being written into
 * that table.
 */
#include "pages/home.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <span>

#include "pages/frame.hpp"
#include "pages/public_common.hpp"
#include "scoring/locks.hpp"
#include "storage/participants.hpp"
#include "storage/settings.hpp"
#include "tournament/tournament.hpp"
#include "util/clock.hpp"
#include "util/digest.hpp"
#include "util/text.hpp"
#include "util/timefmt.hpp"
#include "web/compress.hpp"
#include "web/guards.hpp"
#include "web/own_host.hpp"
#include "web/render.hpp"
#include "web/rows.hpp"

namespace kp::pages {

using namespace web;
using scoring::LeaderboardEntry;
using tournament::ScheduledMatch;

namespace {

// Cuts the board after this many entries, whatever rank they carry. own_row splits at the same
// constant, so its selector keeps pointing into the right table when the number changes.
constexpr size_t VISIBLE_RANKS = 6;
// Limits the columns of the teaser; the matches beyond it are reported as a number.
constexpr size_t TEASER_MATCHES = 3;
constexpr int TEASER_PARTICIPANTS = 4;

using Board = std::vector<LeaderboardEntry>;
using Schedule = std::vector<std::pair<std::string, std::vector<ScheduledMatch>>>;

// Looks up with find, so an absent group or match gives null and adds nothing to the map. The
// pointer refers into `results` and lasts as long as that map is left alone. A stored score may
// still be incomplete, which the caller has to check.
const Score* result_of(const ScoresByGroup& results, const std::string& grp, int idx) {
    const auto g = results.find(grp);
    if (g == results.end()) return nullptr;
    const auto m = g->second.find(idx);
    return m == g->second.end() ? nullptr : &m->second;
}

// The singular goes with exactly 1, so zero reads as "0 dagen".
std::string plural(long long n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// Movement by id against the stored snapshot, which is then replaced by the current standings;
// only those who moved. Only after the deadline; an unreadable snapshot gives no movements and is
// simply overwritten.
std::map<long long, int> take_movements(const scoring::PoolState& pool) {
    const std::string stored = storage::get_setting_val("prev_scores");
    const auto current = pool.derived<std::string>("home.snapshot", scoring::DEP_ALL, [&] { return snapshot_text(pool.board); });
    // The snapshot of these very standings moves nobody (the board is in score order, which the
    // previous ranks keep) and needs no write: a write would wait for a lock and change the
    // database that the kept rankings are keyed on.
    if (stored == *current) return {};
    // Positive means climbed: from rank 5 to rank 2 gives 5 - 2 = 3. Someone who is absent from
    // the stored snapshot gets no entry and is later shown as not having moved.
    std::map<long long, int> moves;
    if (const auto members = parse_snapshot(stored)) {
        const auto prev = previous_ranks(*members);
        for (const auto& e : pool.board)
            if (const auto it = prev.find(e.id); it != prev.end() && it->second != e.rank) moves[e.id] = it->second - e.rank;
    }
    // An empty board leaves the stored snapshot as it was, so the next filled board is still
    // compared with the last real standings.
    if (!pool.board.empty()) storage::save_setting_val("prev_scores", *current);
    return moves;
}

// ---- own status ----

std::optional<View> status_card(const scoring::PoolState& pool, const Session& session, bool started) {
    // A visitor without a session and a session whose participant has no entry in the pool both
    // end here without a card.
    const LeaderboardEntry* own = session.pid ? pool.entry(*session.pid) : nullptr;
    if (!own) return std::nullopt;
    View v;
    v.set("id", own->id);
    if (started) {
        v.set("started", true).set("rank", own->rank).set("score", own->score);
        // With a maximum of 120 and a score of 85 this gives 35; at 0 the card has nothing open to
        // mention.
        const long long open = own->max_possible - own->score;
        v.set("has_open", open > 0).set("open", open);
        return v;
    }
    // The deadline is a constant, so it is parsed on the first call and kept.
    static const auto deadline = clock::parse(tournament::DEADLINE);
    // `started` was decided earlier in the request, so the clock may pass the deadline before this
    // line; the clamp keeps a negative number of days off the card.
    const long long d = std::max(0LL, timefmt::whole_days(clock::now(), deadline));
    // Both parts have to be filled in; with one of them unfinished the card shows the progress of
    // both.
    if (own->match_done >= tournament::NUM_GROUP_MATCHES && own->ko_done >= tournament::NUM_KO_MATCHES) {
        v.set("complete", true).set("days", plural(d, "dag", "dagen"));
        return v;
    }
    // Integer division rounds down, so 71 of 72 matches gives 98 and 100 is not reached before the
    // last one is filled in.
    const int grp_pct = own->match_done * 100 / tournament::NUM_GROUP_MATCHES;
    const int ko_pct = own->ko_done * 100 / tournament::NUM_KO_MATCHES;
    v.set("incomplete", true).set("days", plural(d, "dag", "dagen"));
    v.set("grp_pct", grp_pct).set("grp_full", grp_pct >= 100).set("match_done", own->match_done);
    v.set("ko_pct", ko_pct).set("ko_full", ko_pct >= 100).set("ko_done", own->ko_done);
    return v;
}

// ---- schedule ----

struct Day {
    // Borrowed from the schedule, as is the list below, so the schedule must outlive each Day. The
    // references also make a Day impossible to assign, which rules out sorting a vector of them in
    // place.
    const std::string& date;
    const std::vector<ScheduledMatch>& matches;
    // Counts stored results, including those whose score is not complete yet.
    int with_result;
};

// Keeps the order of the schedule, on which the later searches for first, last and next day rely.
// The loop binds by reference so that each Day refers to the schedule itself; a temporary schedule
// passed in here would leave the days dangling.
std::vector<Day> days_of(const Schedule& schedule, const ScoresByGroup& results) {
    std::vector<Day> days;
    for (const auto& [date, matches] : schedule) {
        const int k = int(std::count_if(matches.begin(), matches.end(),
                                        [&](const auto& m) { return result_of(results, m.grp, m.idx) != nullptr; }));
        days.push_back({date, matches, k});
    }
    return days;
}

// The order matters: block_view uses the numeric value as an index into its list of style names.
enum class Style { Played, Today, Upcoming };

struct Block {
    // Points into the vector of days, which must not grow or be destroyed while blocks are in use.
    const Day* day;
    std::string label;
    Style style;
};

std::string day_label(const std::string& date, bool with_year) {
    const auto t = timefmt::parse_date(date);
    return with_year ? timefmt::weekday_day_month_year(t) : timefmt::weekday_day_month(t);
}

enum class Phase { Before, During, After };

// Compares dates as text, which works because year, month and day stand in that order with leading
// zeros. Needs at least one day, in date order. A rest day between the first and last match day
// counts as During.
Phase phase_of(const std::vector<Day>& days, const std::string& today) {
    if (today < days.front().date) return Phase::Before;
    if (today > days.back().date) return Phase::After;
    return Phase::During;
}

// Null means there are no matches on that date, which during the tournament is an ordinary rest
// day. The pointer refers into `days`.
const Day* find_day(const std::vector<Day>& days, const std::string& date) {
    for (const auto& d : days)
        if (d.date == date) return &d;
    return nullptr;
}

// Today does not count, even when all its results are in, and neither does a past day without any
// result.
bool played(const Day& d, const std::string& today) { return d.date < today && d.with_result > 0; }

// Picks the days by phase: the first three before the start, the last three played ones after the
// end, and in between yesterday, today and the next two match days, so four blocks at most.
std::vector<Block> schedule_blocks(const std::vector<Day>& days, const std::string& today, Phase phase) {
    std::vector<Block> blocks;
    if (phase == Phase::Before) {
        for (size_t i = 0; i < days.size() && i < 3; ++i)
            blocks.push_back({&days[i], "📅 " + day_label(days[i].date, true), Style::Upcoming});
        return blocks;
    }
    if (phase == Phase::After) {
        std::vector<const Day*> done;
        for (const auto& d : days)
            if (played(d, today)) done.push_back(&d);
        // Starts three from the end: with 5 played days it begins at index 2 and shows 2, 3 and 4.
        // The test comes first because the sizes are unsigned and the subtraction would wrap with
        // fewer than three.
        for (size_t i = done.size() > 3 ? done.size() - 3 : 0; i < done.size(); ++i)
            blocks.push_back({done[i], "✅ " + day_label(done[i]->date, false), Style::Played});
        return blocks;
    }
    // Goes through a real date so that the first of a month works: 2026-07-01 gives 2026-06-30.
    // When that day had no matches the block is left out; an earlier match day does not take its
    // place.
    const std::string yesterday = timefmt::date(timefmt::parse_date(today) - std::chrono::days(1));
    if (const Day* y = find_day(days, yesterday); y && played(*y, today)) blocks.push_back({y, "Gisteren", Style::Played});
    if (const Day* t = find_day(days, today)) blocks.push_back({t, "📌 Vandaag", Style::Today});
    // The days are in date order, so the first two after today are the nearest ones, however many
    // rest days lie between.
    int upcoming = 0;
    for (const auto& d : days)
        if (d.date > today && upcoming < 2) {
            blocks.push_back({&d, day_label(d.date, false), Style::Upcoming});
            ++upcoming;
        }
    return blocks;
}

View schedule_title(const std::vector<Day>& days, const std::string& today, Phase phase) {
    View v;
    switch (phase) {
        case Phase::Before: {
            // Counts from the date of today and not from the current time, so the number stays the
            // same all day. In this phase the first match day is later than today.
            const long long n = timefmt::whole_days(timefmt::parse_date(today), timefmt::parse_date(days.front().date));
            v.set("text", "📅 Wedstrijdschema").set("has_sub", true).set("sub", "start over " + plural(n, "dag", "dagen"));
            break;
        }
        case Phase::After: v.set("text", "📅 Recente uitslagen"); break;
        // During the tournament there are rest days, for which the title must not speak of today.
        case Phase::During: v.set("text", find_day(days, today) ? "📅 Vandaag gespeeld" : "📅 Wedstrijden"); break;
    }
    return v;
}

View block_view(const Block& b, const ScoresByGroup& results) {
    // In the order of Style, whose value is the index; a new style needs its name at the same
    // position.
    static const char* const STYLE[] = {"played", "today", "upcoming"};
    const int n = int(b.day->matches.size()), k = b.day->with_result;
    View v;
    v.set("label", b.label).set("style", STYLE[int(b.style)]);
    // For a day of 4 matches today: no results gives the plain count of 4, one result gives
    // "played" 1 with 3 open, and four results gives "played" 4 alone. A past day gets the played
    // badge only, and an upcoming day gets none.
    v.set("badge_played", b.style == Style::Played || (b.style == Style::Today && k > 0)).set("k", k);
    v.set("badge_open", b.style == Style::Today && k > 0 && n - k != 0).set("open", n - k);
    v.set("badge_count", b.style == Style::Today && k == 0).set("n", n);
    ViewList rows;
    for (const auto& m : b.day->matches) {
        View r;
        r.set("grp", m.grp).set("home", m.home_d).set("away", m.away_d).set("time", m.time).set("venue", m.venue);
        // A result may be stored before its score is complete; has_result is then set while known
        // is false, so the template can tell the two apart.
        if (const Score* s = result_of(results, m.grp, m.idx)) {
            r.set("has_result", true).set("known", s->complete()).set("score", score_text(*s));
        }
        rows.push_back(std::move(r));
    }
    v.set("matches", rows);
    return v;
}

// The schedule card of today, laid out once per change of the results.
std::shared_ptr<const web::Fragment> schedule_for(const scoring::PoolState& pool, const std::vector<Day>& days,
                                                  const std::string& today) {
    // The date is part of the key because the phase, the choice of blocks and their labels depend
    // on it, while the mask covers just the results. Without it, yesterday's card would still be
    // served after midnight if no result changed.
    return pool.derived<web::Fragment>(("home.schedule:" + today).c_str(), scoring::DEP_MATCH_RESULTS, [&] {
        const Phase phase = phase_of(days, today);
        ViewList blocks;
        for (const auto& b : schedule_blocks(days, today, phase)) blocks.push_back(block_view(b, pool.inputs.results));
        View v;
        // has_blocks comes before blocks in the chain because the list is moved from in the last
        // call.
        v.set("title", schedule_title(days, today, phase)).set("has_blocks", !blocks.empty()).set("blocks", std::move(blocks));
        return web::Fragment(page("home_schedule", v));
    });
}

// ---- predictions teaser ----

// The day the teaser shows: today when it is a match day, else the latest played day, else the next match day.
const Day* preview_day(const std::vector<Day>& days, const std::string& today) {
    if (const Day* d = find_day(days, today)) return d;
    // Each played day replaces the one before, so after the loop this is the latest.
    const Day* preview = nullptr;
    for (const auto& d : days)
        if (played(d, today)) preview = &d;
    if (preview) return preview;
    for (const auto& d : days)
        if (d.date > today) return &d;
    return nullptr;
}

// The teaser card of the preview day; empty when there is none to show.
std::string teaser(const scoring::PoolState& pool, const std::vector<Day>& days, const Day* preview,
                   const scoring::PredictionVisibility& visible) {
    const bool any_result = std::any_of(days.begin(), days.end(), [](const Day& d) { return d.with_result > 0; });
    const int n_approved = int(pool.prizes.n_total);
    // preview_day puts today first, so on a match day the teaser stays away until that day's first
    // result is in, even when earlier days have results.
    if (!preview || !any_result || n_approved == 0 || preview->with_result == 0) return "";
    const auto all = pool.predictions();
    const auto& results = pool.inputs.results;

    const auto& matches = preview->matches;
    // Heads and cells both run over these first matches, which keeps the columns aligned.
    const size_t shown = std::min(matches.size(), TEASER_MATCHES);
    ViewList heads;
    for (size_t i = 0; i < shown; ++i)
        heads.push_back(View().set("text", text::utf8_prefix(matches[i].home_d, 5) + std::string(EN_DASH) + text::utf8_prefix(matches[i].away_d, 5)));

    ViewList rows;
    // The members are the approved participants in name order.
    for (size_t p = 0; p < all->members.size() && p < TEASER_PARTICIPANTS; ++p) {
        const auto& member = *all->members[p];
        // Asked for each member, so a viewer still sees their own row while the others show a
        // notice across all match columns.
        if (!visible.may_see(scoring::Stage::Group, member.id)) {
            rows.push_back(View().set("name", member.name).set("secret", secret_notice(scoring::Stage::Group))
                               .set("has_secret", true).set("cols", int(shown)));
            continue;
        }
        ViewList cells;
        for (size_t i = 0; i < shown; ++i) {
            View c;
            // Predictions lie in one flat list, group after group. With 6 matches per group, group
            // index 2 and match 3 give 2 * 6 + 3 = 15. The index is dereferenced unchecked, so
            // each scheduled match must belong to a known group.
            const auto slot = size_t(*tournament::group_index(matches[i].grp) * tournament::MATCHES_PER_GROUP + matches[i].idx);
            const Score& pred = member.scores[slot];
            if (!pred.home) {
                cells.push_back(c.set("none", true));
                continue;
            }
            c.set("text", score_text(pred));
            if (const Score* res = result_of(results, matches[i].grp, matches[i].idx)) {
                // Indexed by the numeric value of the outcome, from wrong to exact, so the order
                // must follow that enum. Without a result the cell gets no class and shows the
                // bare prediction.
                static const char* const CLS[] = {"kp-wrong", "kp-tendency", "kp-exact"};
                c.set("cls", CLS[int(scoring::match_outcome(pred, *res))]);
            }
            cells.push_back(std::move(c));
        }
        rows.push_back(View().set("name", member.name).set("cells", std::move(cells)));
    }

    // Adds all matches of a day as soon as one has a result: a day of 4 matches with 1 result adds
    // 4.
    int m = 0;
    for (const auto& d : days)
        if (d.with_result > 0) m += int(d.matches.size());
    View v;
    // One column for the name, one per shown match, and one more if matches were left out: 4
    // matches give 3 + 1 + 1 = 5, and 3 matches give 4.
    v.set("heads", heads).set("rows", rows).set("span", int(shown) + 1 + (matches.size() > shown ? 1 : 0));
    v.set("has_more_matches", matches.size() > shown).set("more_matches", int(matches.size() - shown));
    // `others` has a meaning only together with has_others; with 3 approved participants it is -1.
    v.set("has_others", n_approved > TEASER_PARTICIPANTS).set("others", n_approved - TEASER_PARTICIPANTS);
    v.set("n", n_approved).set("m", m);
    return page("home_teaser", v);
}

// The teaser as this viewer sees it: one for everybody while all predictions are open to them,
// laid out once per change and day; while they are secret, everybody sees only their own.
std::shared_ptr<const web::Fragment> teaser_for(const scoring::PoolState& pool, const std::vector<Day>& days, const Day* preview,
                                                const scoring::PredictionVisibility& visible) {
    const auto make = [&] { return web::Fragment(teaser(pool, days, preview, visible)); };
    // This version holds the viewer's own predictions at most, so it is made for the request
    // alone; kept under the shared key it would reach other viewers.
    if (!visible.may_see(scoring::Stage::Group)) return std::make_shared<const web::Fragment>(make());
    // The preview day follows from today's date, which the mask does not cover, so its date has to
    // be in the key.
    const std::string key = "home.teaser:" + (preview ? preview->date : std::string());
    return pool.derived<web::Fragment>(key.c_str(), scoring::DEP_PARTICIPANTS | scoring::DEP_MATCH_PREDS | scoring::DEP_MATCH_RESULTS, make);
}

// ---- standings excerpt ----

// The fields of a row of the excerpt, in the order of STANDING_FIELDS.
enum StandingField { S_HAS_MEDAL, S_MEDAL, S_RANK, S_ID, S_NAME, S_BAR, S_SCORE, S_SHOW_MAX, S_MAX, S_CLIMBED, S_UP, S_FELL, S_DOWN, S_STILL,
                     // Must stay last, since its value sizes the array of row values.
                     STANDING_FIELD_COUNT };
// Names and enumerators are matched by position, 14 of each, so a new field goes in at the same
// place in both lists.
const std::vector<std::string> STANDING_FIELDS{"has_medal", "medal", "rank",    "id", "name", "bar",  "score",
                                               "show_max", "max",  "climbed", "up",   "fell", "down", "still"};

std::string standing_rows(std::span<const LeaderboardEntry> entries, const std::map<long long, int>& moves, bool started) {
    static const RowTemplate row_template(template_text("home_standing_row"), STANDING_FIELDS);
    std::string out;
    // A rough size per row, reserved at once so that a long board does not make the string grow
    // and copy again and again.
    out.reserve(entries.size() * 400);
    // Reused for every entry, so each field has to be set in each round; one set conditionally
    // would keep the previous participant's value.
    std::array<RowValue, STANDING_FIELD_COUNT> row;
    for (const auto& e : entries) {
        const std::string m = medal(e.rank);
        const auto it = moves.find(e.id);
        const int move = it == moves.end() ? 0 : it->second;
        row[S_HAS_MEDAL] = !m.empty();
        row[S_MEDAL] = m;
        row[S_RANK] = e.rank;
        row[S_ID] = e.id;
        row[S_NAME] = e.name;
        row[S_BAR] = e.match_done * 100 / tournament::NUM_GROUP_MATCHES;
        row[S_SCORE] = e.score;
        row[S_SHOW_MAX] = started && e.max_possible > e.score;
        row[S_MAX] = e.max_possible;
        // The two flags tell the template which number applies: a move of -2 sets `fell` with
        // `down` 2, while `up` holds an unused -2.
        row[S_CLIMBED] = move > 0;
        row[S_UP] = move;
        row[S_FELL] = move < 0;
        row[S_DOWN] = -move;
        row[S_STILL] = move == 0;
        row_template.render(out, row);
    }
    return out;
}

// The visible table of ranks 1 to 6, and the collapsed one of the rest when there is a rest: the
// same for every viewer.
web::Fragment standings(const Board& board, const std::map<long long, int>& moves, bool started) {
    const size_t top = std::min(board.size(), VISIBLE_RANKS);
    ViewList sections(1);
    sections[0].set("rows", standing_rows(std::span(board).first(top), moves, started)).set("empty", board.empty());
    // With exactly six entries there is no second table. n_board below is the size of the whole
    // board, not of the collapsed rest.
    if (board.size() > top) {
        sections.emplace_back();
        sections[1].set("rows", standing_rows(std::span(board).subspan(top), moves, started))
            .set("collapsed", true).set("n_board", int(board.size()));
    }
    return web::Fragment(page("home_standings", View().set("sections", std::move(sections))));
}

// Laid out once per change of the standings while nobody moved; movements show only on the first
// view after a change, which lays them out for itself.
std::shared_ptr<const web::Fragment> standings_for(const scoring::PoolState& pool, const std::map<long long, int>& moves,
                                                   bool started) {
    if (!moves.empty()) return std::make_shared<const web::Fragment>(standings(pool.board, moves, started));
    // What the rows show: a save before the deadline changes the tables, seldom the rows.
    const auto shown = [&] {
        // Must cover whatever standing_rows shows when nobody moved. The medal follows from the
        // rank and needs no entry of its own, but a newly shown field has to be added here, or a
        // kept table could go on showing its old value.
        util::Digest d;
        for (const auto& e : pool.board) {
            d.add(e.rank).add(e.id).add(e.name).add(e.match_done * 100 / tournament::NUM_GROUP_MATCHES).add(e.score);
            if (started) d.add(e.max_possible);
        }
        return d.value();
    };
    // Two keys, because the passing of the deadline changes the rows without being one of the
    // dependencies.
    return pool.derived<web::Fragment>(started ? "home.standings.started" : "home.standings", scoring::DEP_ALL,
                                       [&] { return standings(pool.board, {}, started); }, shown);
}

// The signed-in participant's row of the shared excerpt, marked by a style rule of this request.
std::string own_row(const scoring::PoolState& pool, const Session& session) {
    if (!session.pid) return "";
    const auto it = pool.by_id.find(*session.pid);
    if (it == pool.by_id.end()) return "";
    const size_t at = it->second;  // the board's order is the excerpt's
    // nth-child counts from 1 and each table starts afresh: index 5 is row 6 of the top table,
    // index 6 is row 1 of the other. This relies on one table row per entry.
    const std::string selector = at < VISIBLE_RANKS ? "#standings-top tbody>tr:nth-child(" + std::to_string(at + 1) + ")"
                                                    : "#standings-more tbody>tr:nth-child(" + std::to_string(at + 1 - VISIBLE_RANKS) + ")";
    return page("home_own_row", View().set("selector", selector));
}

// ---- points and prizes ----

ViewList points_rows(const scoring::PointsTable& pts) {
    struct Row {
        const char* label;
        // Null marks a heading, for which the unit is not read either.
        const char* key;
        const char* unit;
    };
    static const Row ROWS[] = {
        {"Wedstrijduitslagen", nullptr, nullptr},
        {"🎯 Juiste scorelijn", "exact_score", "pts"},
        {"✅ Juiste winnaar / gelijkspel", "correct_winner", "pt"},
        {"Groepsfase eindstand", nullptr, nullptr},
        {"🥇 Groepswinnaar correct", "group_1", "pts"},
        {"🥈 Nummer 2 correct", "group_2", "pts"},
        {"🥉 Nummer 3 correct", "group_3", "pts"},
        {"4️⃣ Nummer 4 correct", "group_4", "pt"},
        {"Knock-out fase", nullptr, nullptr},
        {"Ronde van 32", "r32", "pts"},
        {"Ronde van 16", "r16", "pts"},
        {"Kwartfinale", "qf", "pts"},
        {"Halve finale", "sf", "pts"},
        {"Finale", "final", "pts"},
    };
    ViewList rows;
    for (const auto& r : ROWS) {
        View v;
        v.set("label", r.label);
        if (r.key) v.set("value", std::to_string(pts.at(r.key)) + " " + r.unit);
        else v.set("heading", true);
        rows.push_back(std::move(v));
    }
    // The bonus row appears when the setting is not 0, after the fixed rows.
    if (pts.at("bonus_finalist_enabled") != 0)
        rows.push_back(View().set("label", "🎁 Bonus juiste finalist").set("bonus", true)
                           .set("value", "+" + std::to_string(pts.at("bonus_finalist_pts")) + " pts"));
    return rows;
}

View prizes_view(const scoring::Prizes& p) {
    View v;
    v.set("inleg", p.inleg).set("n_paid", p.n_paid).set("n_total", p.n_total).set("pot", p.pot);
    const auto row = [](const char* label, long long pct, long long amount) {
        return View().set("label", std::string(label) + " (" + std::to_string(pct) + "%)").set("amount", amount);
    };
    // All five prizes are listed here, also those with 0 percent.
    v.set("rows", ViewList{row("🥇 1e plaats", p.pct_1e, p.prijs_1e), row("🥈 2e plaats", p.pct_2e, p.prijs_2e),
                           row("🥉 3e plaats", p.pct_3e, p.prijs_3e),
                           row("🎯 Beste schutter", p.pct_schutter, p.prijs_schutter),
                           row("🥄 Troostprijs", p.pct_troost, p.prijs_troost)});
    return v;
}

// The points, prize and tournament cards, laid out once per change of the settings or the participants.
std::shared_ptr<const web::Fragment> cards_for(const scoring::PoolState& pool) {
    return pool.derived<web::Fragment>("home.cards", scoring::DEP_PARTICIPANTS | scoring::DEP_SETTINGS, [&] {
        View v;
        v.set("points", points_rows(pool.inputs.pts)).set("prizes", prizes_view(pool.prizes));
        const auto start = timefmt::parse_date(tournament::WC_START), end = timefmt::parse_date(tournament::WC_KO_END);
        v.set("wc_start", timefmt::day_month_year_lower(start)).set("wc_final", timefmt::day_month_year_lower(end));
        return web::Fragment(page("home_cards", v));
    });
}

}  // namespace

// GET /: public; clears a stale session first. After the deadline a request whose standings
// differ from prev_scores rewrites it.
Response index(Request& req) {
    // Must come first: the invitation, the status card, the own row and the visibility of
    // predictions all read the session.
    clear_stale_session(req);
    // Read once, so that the status card and the standings agree even if the deadline passes
    // during the request.
    const bool started = scoring::deadline_passed();
    const std::string today = timefmt::date(clock::now());
    const auto pool = pool_state(req);
    const auto moves = started ? take_movements(*pool) : std::map<long long, int>{};
    // Static because the days hold references into it; it is built on the first request and then
    // stays.
    static const Schedule schedule = tournament::schedule_by_date();
    const auto days = days_of(schedule, pool->inputs.results);

    View view;
    view.set("invite", !req.session.pid).set("signed_in", req.session.pid.has_value());
    const std::string logo_url = web::logo_to_show(req, storage::get_setting_val("navbar_logo_url"));
    view.set("has_logo", !logo_url.empty()).set("logo_url", logo_url);
    view.set("n_participants", pool->counts.participants - pool->counts.pending);  // all but those awaiting approval
    if (const auto status = status_card(*pool, req.session, started)) view.set("status", *status);
    view.set("own_row", own_row(*pool, req.session));

    // The parts shared with other viewers, in the order of the page.
    std::vector<std::shared_ptr<const web::Fragment>> shared;
    // Stores the fragment and returns the mark that stands for it in the page. Fragments are
    // matched to marks by order, so the calls below must follow the order of the template.
    const auto place = [&](std::shared_ptr<const web::Fragment> f) {
        shared.push_back(std::move(f));
        return std::string(FRAGMENT_MARK);
    };
    view.set("schedule", place(schedule_for(*pool, days, today)));
    view.set("teaser", place(teaser_for(*pool, days, preview_day(days, today), prediction_visibility(req))));
    view.set("standings", place(standings_for(*pool, moves, started)));
    view.set("cards", place(cards_for(*pool)));

    // The page is rendered with the marks still in it; the fragments can be put in place only once
    // this response exists.
    Response res = render_page(req, "Home", page("home", view), R"(<script src="/static/js/home.js"></script>)", *pool);
    place_fragments(res, std::move(shared));
    return res;
}

}  // namespace kp::pages
