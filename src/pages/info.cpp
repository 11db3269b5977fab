#include "pages/info.hpp"

#include "pages/public_common.hpp"
#include "storage/predictions.hpp"
#include "tournament/tournament.hpp"
#include "util/clock.hpp"
#include "util/timefmt.hpp"
#include "web/guards.hpp"
#include "web/render.hpp"

namespace kp::pages {

using namespace web;

namespace {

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
    for (const auto& r : all)
        if (r.pct > 0) rows.push_back(View().set("label", r.label).set("pct", r.pct).set("amount", r.amount));
    return rows;
}

}  // namespace

// GET /reglement: public; the points table and prizes as they are configured now.
Response reglement(Request& req) {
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
    const ViewList rows = prize_rows(prizes);
    view.set("prize_rows", rows).set("has_pot", prizes.n_total > 0).set("n_total", prizes.n_total);
    view.set("inleg", prizes.inleg).set("pot", prizes.pot).set("no_prizes", rows.empty() && prizes.n_total == 0);
    view.set("deadline", timefmt::day_month_year_at_time(clock::parse(tournament::DEADLINE)));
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
    for (const auto& [date, matches] : tournament::schedule_by_date()) {
        ViewList rows;
        for (const auto& m : matches) {
            View r;
            r.set("grp", m.grp).set("home", m.home_d).set("away", m.away_d).set("time", m.time).set("venue", m.venue);
            const auto g = results.find(m.grp);
            if (g != results.end())
                if (const auto s = g->second.find(m.idx); s != g->second.end())
                    r.set("has_result", true).set("score", score_text(s->second, EM_DASH));
            rows.push_back(std::move(r));
        }
        days.push_back(View().set("today", date == today).set("label", timefmt::weekday_day_month_year_long(timefmt::parse_date(date)))
                           .set("matches", rows));
    }
    return render_page(req, "Wedstrijdschema", page("info_schema", View().set("days", days)));
}

}  // namespace kp::pages
