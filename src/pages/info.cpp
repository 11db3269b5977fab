/*
 * Answers four public requests: the rules with points and prizes, the group allocation, the match
 * schedule as a page, and the same schedule as a calendar file. The handlers share no state; each
 * fetches its own data and turns it into views for a template. Only the rules need the pool state,
 * which is also handed to the page frame; the groups and the schedule page read stored results
 * directly. The calendar depends on the fixed schedule alone and builds its response without a
 * template.
 */
#include "pages/info.hpp"

#include "pages/frame.hpp"
#include "pages/public_common.hpp"
#include "storage/predictions.hpp"
#include "tournament/tournament.hpp"
#include "util/clock.hpp"
#include "util/ical.hpp"
#include "util/timefmt.hpp"
#include "web/guards.hpp"
#include "web/render.hpp"

namespace kp::pages {

using namespace web;

namespace {

// The plus sign is part of the text, so 3 becomes "+3 pt".
View points_row(const char* label, long long value, const char* colour) {
    return View().set("label", label).set("value", "+" + std::to_string(value) + " pt").set("colour", colour);
}

ViewList prize_rows(const scoring::Prizes& p) {
    struct Row {
        const char* label;
        long long pct, amount;
    };
    const Row all[] = {{"1e plaats", p.pct_1e, p.prijs_1e},
                       {"2e plaats", p.pct_2e, p.prijs_2e},
                       {"3e plaats", p.pct_3e, p.prijs_3e},
                       {"Beste schutter", p.pct_schutter, p.prijs_schutter},
                       {"Troostprijs", p.pct_troost, p.prijs_troost}};
    ViewList rows;
    // The test is on the percentage and not on the amount, so a configured prize is still listed
    // when its amount is 0.
    for (const auto& r : all)
        if (r.pct > 0) rows.push_back(View().set("label", r.label).set("pct", r.pct).set("amount", r.amount));
    return rows;
}

}  // namespace

// GET /reglement: public; the points table and prizes as they are configured now.
Response reglement(Request& req) {
    // The two references below point into this state, so it has to be held until the page is
    // rendered.
    const auto pool = pool_state(req);
    const auto& pts = pool->inputs.pts;
    const auto& prizes = pool->prizes;
    View view;
    view.set("exact", pts.at("exact_score")).set("winner", pts.at("correct_winner"));
    view.set("group_rows", ViewList{points_row("1e plaats correct", pts.at("group_1"), "text-success"),
                                    points_row("2e plaats correct", pts.at("group_2"), "text-success"),
                                    points_row("3e plaats correct", pts.at("group_3"), "kp-tendency"),
                                    points_row("4e plaats correct", pts.at("group_4"), "kp-tendency")});
    view.set("ko_rows", ViewList{points_row("Ronde van 32 — juiste winnaar", pts.at("r32"), "text-success"),
                                 points_row("Ronde van 16 — juiste winnaar", pts.at("r16"), "text-success"),
                                 points_row("Kwartfinale — juiste winnaar", pts.at("qf"), "text-success"),
                                 points_row("Halve finale — juiste winnaar", pts.at("sf"), "text-success"),
                                 points_row("Finale — juiste winnaar", pts.at("final"), "text-success")});
    // Kept in a variable because the number of rows also decides, further on, whether the page
    // says there are no prizes.
    const ViewList rows = prize_rows(prizes);
    view.set("prize_rows", rows).set("has_pot", prizes.n_total > 0).set("n_total", prizes.n_total);
    // no_prizes needs both: no prize with a percentage and no participants. With 5 participants
    // and all percentages at 0 it stays false, and the pot is shown through has_pot.
    view.set("inleg", prizes.inleg).set("pot", prizes.pot).set("no_prizes", rows.empty() && prizes.n_total == 0);
    view.set("deadline", timefmt::day_month_year_at_time(clock::parse(tournament::DEADLINE)));
    view.set("hidden", scoring::hide_preds_until_deadline())
        .set("ko_deadline", timefmt::day_month_year_at_time(clock::parse(tournament::KO_DEADLINE)));
    return render_page(req, "Reglement", page("info_reglement", view), "", *pool);
}

// GET /groepen: public; each group in its current order once it has a result, else in draw order.
Response groepen(Request& req) {
    const auto rankings = storage::get_group_results();
    ViewList groups;
    for (const auto& grp : tournament::group_letters()) {
        const auto stored = rankings.find(grp);
        ViewList teams;
        for (int i = 0; i < 4; ++i) {
            // The size check keeps the index within the stored order; the names of the draw are
            // used where it has none.
            const std::string& name = stored != rankings.end() && size_t(i) < stored->second.size()
                                          ? stored->second[size_t(i)]
                                          : tournament::GROUPS_D.at(grp)[size_t(i)];
            teams.push_back(View().set("pos", i + 1).set("team", name));
        }
        groups.push_back(View().set("grp", grp).set("teams", teams));
    }
    return render_page(req, "Groepsindeling", page("info_groepen", View().set("groups", groups)));
}

// GET /schema: public; clears a stale session first. Every match day with its results.
Response schema(Request& req) {
    clear_stale_session(req);
    const std::string today = timefmt::date(clock::now());
    const auto results = storage::get_match_results();
    ViewList days;
    // The loop itself keeps the returned schedule alive, so the dates and matches may be used by
    // reference inside it but not after it.
    for (const auto& [date, matches] : tournament::schedule_by_date()) {
        ViewList rows;
        for (const auto& m : matches) {
            View r;
            r.set("grp", m.grp).set("home", m.home_d).set("away", m.away_d).set("time", m.time).set("venue", m.venue);
            // Looks up in two steps, since a group without results is missing from the map
            // altogether. A match without a result then keeps its row, just without has_result and
            // score.
            const auto g = results.find(m.grp);
            if (g != results.end())
                if (const auto s = g->second.find(m.idx); s != g->second.end())
                    r.set("has_result", true).set("score", score_text(s->second, EM_DASH));
            rows.push_back(std::move(r));
        }
        // Both dates are text in the same year-month-day form, so equality is enough to mark
        // today.
        days.push_back(View().set("today", date == today).set("label", timefmt::weekday_day_month_year_long(timefmt::parse_date(date)))
                           .set("matches", rows));
    }
    return render_page(req, "Wedstrijdschema", page("info_schema", View().set("days", days)));
}

namespace {

// The schedule is a fixed table: its events were last revised with the program's table, not at
// every download, so calendars that import the file twice see no change.
constexpr const char* SCHEDULE_REVISED = "20260101T000000Z";

// "2026-06-11" and "21:00" -> "20260611T210000": a floating time, the pool's local clock.
std::string floating_time(const std::string& date, const std::string& time) {
    // Cuts at fixed positions, so both values need leading zeros: "09:00" gives "090000", while
    // "9:00" would leave a colon in the result. There is no Z at the end, because that would turn
    // the kick-off into UTC.
    return date.substr(0, 4) + date.substr(5, 2) + date.substr(8, 2) + "T" + time.substr(0, 2) + time.substr(3, 2) + "00";
}

}  // namespace

// GET /schema.ics: public; the 72 group matches as an iCalendar file, kick-offs in local time.
Response schema_ics(Request&) {
    std::string out;
    ical::append_line(out, "BEGIN", "VCALENDAR");
    ical::append_line(out, "VERSION", "2.0");
    ical::append_line(out, "PRODID", "-//Kopbalpot//WK 2026 groepsfase//NL");
    ical::append_line(out, "CALSCALE", "GREGORIAN");
    ical::append_line(out, "X-WR-CALNAME", ical::escape_text("WK 2026 groepsfase"));
    for (const auto& [date, matches] : tournament::schedule_by_date()) {
        for (const auto& m : matches) {
            ical::append_line(out, "BEGIN", "VEVENT");
            // Built from the group and the match number, so group A, match 0 begins with
            // "wk2026-A0". It must stay the same between downloads, because calendars recognise an
            // event they already have by its UID.
            ical::append_line(out, "UID", "wk2026-" + m.grp + std::to_string(m.idx) + "@kopbalpot");
            ical::append_line(out, "DTSTAMP", SCHEDULE_REVISED);
            ical::append_line(out, "DTSTART", floating_time(date, m.time));
            // The schedule holds a kick-off but no end, so every match gets the same two hours.
            ical::append_line(out, "DURATION", "PT2H");
            // Commas, semicolons and backslashes have a meaning of their own in iCalendar text, so
            // names and venues are escaped; the times and the duration are not text values and go
            // in as they are.
            ical::append_line(out, "SUMMARY", ical::escape_text(m.home_d + " – " + m.away_d));
            ical::append_line(out, "LOCATION", ical::escape_text(m.venue));
            ical::append_line(out, "DESCRIPTION", ical::escape_text("WK 2026, Groep " + m.grp));
            ical::append_line(out, "END", "VEVENT");
        }
    }
    ical::append_line(out, "END", "VCALENDAR");
    Response r;
    r.body = std::move(out);
    r.content_type = "text/calendar; charset=utf-8";
    // Makes a browser save the file under this name instead of showing it as a page.
    r.headers.emplace_back("Content-Disposition", "attachment; filename=\"kopbalpot-schema.ics\"");
    return r;
}

}  // namespace kp::pages
