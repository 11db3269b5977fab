// The dashboard's figures, its cards and its detail pages.
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "pages/dashboard_data.hpp"
#include "storage/settings.hpp"
#include "support/app.hpp"
#include "support/fill.hpp"
#include "tournament/standings.hpp"
#include "tournament/tournament.hpp"
#include "util/clock.hpp"

namespace {

using namespace kp;
using kp::testing::add_participant;
using kp::testing::App;
using kp::testing::contains;
using kp::testing::set_ko_pred;
using kp::testing::set_ko_result;
using kp::testing::set_pred;
using kp::testing::set_result;
using kp::testing::TempDb;

int count_of(const std::string& hay, const std::string& needle) {
    int n = 0;
    for (auto at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + 1)) ++n;
    return n;
}

// The HTML from an element's id to the next card's start.
std::string card(const std::string& html, const std::string& id) {
    const auto start = html.find("id=\"" + id + "\"");
    if (start == std::string::npos) return "";
    const auto end = html.find("<div class=\"card shadow-sm", start);
    return html.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

pages::DashboardData data_of(long long pid) {
    auto d = pages::get_dashboard_data(pid);
    if (!d) throw std::runtime_error("not on the leaderboard");
    return std::move(*d);
}

bool earned(const pages::DashboardData& d, const std::string& key) {
    for (size_t i = 0; i < pages::BADGES.size(); ++i)
        if (pages::BADGES[i].key == key) return d.earned[i];
    throw std::runtime_error("no badge " + key);
}

TEST(DashboardData, NothingForParticipantsOffTheLeaderboard) {
    TempDb tdb;
    const long long waiting = add_participant("Wachter", "w@x.nl", false);
    EXPECT_FALSE(pages::get_dashboard_data(waiting).has_value());
    EXPECT_FALSE(pages::get_dashboard_data(999).has_value());

    // Every page of the dashboard sends such a participant home; a visitor signs in first.
    for (const char* path : {"/dashboard", "/dashboard/kampioen", "/dashboard/consensus", "/dashboard/h2h",
                             "/dashboard/badges", "/dashboard/rangwisseling"}) {
        App app;
        app.sign_in_as(waiting, "Wachter");
        const auto res = app.get(path);
        EXPECT_EQ(res.status, 302) << path;
        EXPECT_EQ(App::header(res, "Location"), "/") << path;
        EXPECT_EQ(App::header(App().get(path), "Location"), "/inloggen") << path;
    }
}

TEST(DashboardData, PercentagesAreTruncatedAndCountOnlyThoseWhoPredicted) {
    TempDb tdb;
    std::vector<long long> ids;
    for (int i = 0; i < 50; ++i) ids.push_back(add_participant("D" + std::to_string(100 + i), std::to_string(i) + "@x.nl"));
    add_participant("Zonder", "z@x.nl");  // predicts nothing: not in any base
    set_result("A", 0, 2, 1);
    set_result("A", 1, 1, 1);
    set_result("A", 2, 0, 3);
    for (int i = 0; i < 50; ++i) set_pred(ids[size_t(i)], "A", 0, i < 29 ? 1 : 0, 0);  // 29 of 50 right
    for (int i = 0; i < 3; ++i) set_pred(ids[size_t(i)], "A", 1, i < 2 ? 0 : 1, i < 2 ? 0 : 0);  // 2 of 3 right
    const auto d = data_of(ids[0]);
    ASSERT_EQ(d.consensus.size(), 3u);
    EXPECT_EQ(d.consensus[0].match, "Mexico – Zuid-Afrika");
    EXPECT_EQ(d.consensus[0].score, "2–1");
    EXPECT_EQ(d.consensus[0].pct, 57);
    EXPECT_TRUE(d.consensus[0].own);
    EXPECT_EQ(d.consensus[1].pct, 66);
    EXPECT_TRUE(d.consensus[1].own);
    EXPECT_EQ(d.consensus[2].pct, 0);  // nobody predicted it
    EXPECT_FALSE(d.consensus[2].own);
    EXPECT_FALSE(data_of(ids[40]).consensus[0].own);
    EXPECT_EQ(d.n_total, 51);

    const auto html = [&] {
        App app;
        app.sign_in_as(ids[0], "D100");
        return app.get("/dashboard").body;
    }();
    const std::string consensus = card(html, "consensus-card");
    EXPECT_TRUE(contains(consensus, R"(<div class="progress-bar bg-warning" style="width: 57%"></div>)"));
    EXPECT_TRUE(contains(consensus, R"(<div class="progress-bar bg-success" style="width: 66%"></div>)"));
    EXPECT_TRUE(contains(consensus, R"(<div class="progress-bar bg-danger" style="width: 0%"></div>)"));
    EXPECT_FALSE(contains(consensus, "Laatste 12"));
}

TEST(DashboardData, ChampionTiesKeepTheOrderTheLeaderboardWalkMetThem) {
    TempDb tdb;
    const long long a = add_participant("Anna", "a@x.nl"), b = add_participant("Bert", "b@x.nl");
    const long long c = add_participant("Cor", "c@x.nl"), d = add_participant("Dora", "d@x.nl");
    add_participant("Els", "e@x.nl");  // no pick: counts in the share, not in the tally
    set_ko_pred(a, 103, "Spanje");
    set_ko_pred(b, 103, "Brazilie");
    set_ko_pred(c, 103, "Brazilie");
    set_ko_pred(d, 103, "Spanje");
    set_ko_pred(b, 102, "Japan");  // another match counts for nothing
    const auto data = data_of(b);
    const std::vector<std::pair<std::string, int>> want{{"Spanje", 2}, {"Brazilie", 2}};
    EXPECT_EQ(data.champ_sorted(), want);
    EXPECT_EQ(data.final_pred, "Brazilie");

    App app;
    app.sign_in_as(b, "Bert");
    const std::string champion = card(app.get("/dashboard").body, "champion-card");
    EXPECT_TRUE(contains(champion, R"(<span class="kp-champ-team fw-semibold"><span class="kp-cut">Brazilie</span><span class="ms-1">👈</span>)"));
    EXPECT_TRUE(contains(champion, R"(2x <span class="text-muted">40%</span>)"));
    const std::string page = app.get("/dashboard/kampioen").body;
    EXPECT_TRUE(contains(page, "Wie kiezen de 5 deelnemers als wereldkampioen?"));
    EXPECT_TRUE(contains(page, "👈 jij"));
    EXPECT_TRUE(contains(page, R"(2x <span class="text-muted">(40%)</span>)"));
    EXPECT_LT(page.find(">Spanje<"), page.find(">Brazilie<"));
}

TEST(DashboardPage, BeforeAnyResult) {
    TempDb tdb;
    clock::set_now(clock::make(2026, 6, 1, 12));
    const long long zoe = add_participant("Zoe", "z@x.nl");
    const long long bob_id = add_participant("Bob", "b@x.nl");
    App app;
    app.sign_in_as(zoe, "Zoe");
    const auto html = app.get("/dashboard").body;
    EXPECT_TRUE(contains(html, "<title>Kopbalpot — Dashboard</title>"));
    EXPECT_TRUE(contains(html, R"(<div class="kp-figure-value text-wk">#2</div><div class="kp-figure-label">positie van 2</div>)"));
    EXPECT_TRUE(contains(html, R"(<div class="kp-figure-value kp-gold-text">0</div><div class="kp-figure-label">exacte scores</div>)"));
    EXPECT_TRUE(contains(card(html, "consensus-card"), "Nog geen gespeelde wedstrijden."));
    EXPECT_TRUE(contains(card(html, "h2h"), "Nog geen gespeelde wedstrijden."));
    EXPECT_TRUE(contains(card(html, "points-card"), "Nog geen gespeelde wedstrijden."));
    EXPECT_TRUE(contains(card(html, "reactions-card"), "Nog geen gespeelde wedstrijden."));
    EXPECT_FALSE(contains(html, "reactions-config"));
    EXPECT_TRUE(contains(card(html, "champion-card"), "Nog geen KO-voorspellingen."));
    EXPECT_FALSE(contains(html, "info-line"));  // tied with the leader
    EXPECT_FALSE(contains(html, "rank-chart-card"));  // no road yet
    // Bob leads by name, and holds the top scorer badge already.
    EXPECT_FALSE(earned(data_of(zoe), "topscorer"));
    App bob;
    bob.sign_in_as(bob_id, "Bob");
    EXPECT_TRUE(contains(bob.get("/dashboard").body, R"(class="kp-badge-tile kp-earned" id="badge-topscorer")"));
}

TEST(DashboardPage, InformationLineNamesTheOneJustAbove) {
    TempDb tdb;
    const long long lead = add_participant("Leider <b>", "l@x.nl"), me = add_participant("Ik", "i@x.nl");
    const long long tied = add_participant("Zelfde", "g@x.nl");
    set_result("A", 0, 2, 1);
    set_pred(lead, "A", 0, 2, 1);  // 4
    set_pred(me, "A", 0, 1, 0);    // 2
    set_pred(tied, "A", 0, 3, 0);  // 2, ranked below Ik by name
    const auto line = [](long long pid) {
        App app;
        app.sign_in_as(pid, "x");
        const auto html = app.get("/dashboard").body;
        const auto at = html.find("id=\"info-line\">");
        return at == std::string::npos ? std::string() : html.substr(at + 15, html.find("</div>", at) - at - 15);
    };
    App chart;
    chart.sign_in_as(me, "Ik");
    EXPECT_TRUE(contains(card(chart.get("/dashboard").body, "rank-chart-card"), "<svg"));
    EXPECT_EQ(line(me), "💡 2 punten achter <b>Leider &lt;b&gt;</b> voor positie #1");
    EXPECT_EQ(line(lead), "");
    EXPECT_EQ(line(tied), "");
}

TEST(DashboardPage, ThirteenPlayedMatchesShowTheLastTwelveInAScrollingBox) {
    TempDb tdb;
    const long long me = add_participant("Ik", "i@x.nl");
    for (const auto& grp : {"A", "B"})
        for (int i = 0; i < 6; ++i) set_result(grp, i, 1, 0);
    set_result("C", 0, 0, 0);
    App app;
    app.sign_in_as(me, "Ik");
    const std::string consensus = card(app.get("/dashboard").body, "consensus-card");
    EXPECT_EQ(count_of(consensus, "class=\"kp-cons-row\""), 12);
    EXPECT_FALSE(contains(consensus, "Mexico – Zuid-Afrika"));  // the first of the 13
    EXPECT_TRUE(contains(consensus, "Brazilie – Marokko"));     // the last
    EXPECT_TRUE(contains(consensus, "kp-cons-scroll"));
    EXPECT_TRUE(contains(consensus, R"(Laatste 12 van 13 wedstrijden · <a href="/dashboard/consensus">Alles zien</a>)"));
}

TEST(DashboardPage, HeadToHeadComparesTheChosenOther) {
    TempDb tdb;
    const long long me = add_participant("Ik", "i@x.nl"), best = add_participant("Beste", "b@x.nl");
    const long long other = add_participant("Andere Deelnemer Lang", "a@x.nl");
    set_result("A", 0, 2, 1);
    set_result("A", 1, 0, 0);
    set_pred(me, "A", 0, 2, 1);
    set_pred(best, "A", 0, 3, 1);
    set_pred(best, "A", 1, 0, 0);
    set_pred(other, "A", 1, 1, 2);
    App app;
    app.sign_in_as(me, "Ik");

    const std::string first = card(app.get("/dashboard").body, "h2h");
    EXPECT_TRUE(contains(first, R"(<option value=")" + std::to_string(best) + R"(" selected>Beste</option>)"));
    EXPECT_TRUE(contains(first, R"(<td class="fw-bold text-success">2–1 (+4)</td><td class="text-center text-muted text-nowrap">Mex 2–1 Zui</td><td class="text-end fw-bold text-success">3–1 (+2)</td>)"));
    EXPECT_TRUE(contains(first, R"(<td class="text-muted">—</td><td class="text-center text-muted text-nowrap">Zui 0–0 Tsj</td><td class="text-end fw-bold text-success">0–0 (+4)</td>)"));

    const std::string chosen = card(app.get("/dashboard?pid=" + std::to_string(other)).body, "h2h");
    EXPECT_TRUE(contains(chosen, "<th class=\"text-end\">Andere Deeln</th>"));
    EXPECT_TRUE(contains(chosen, R"(<td class="text-end text-muted">1–2</td>)"));  // wrong: no points shown

    for (const std::string& param : {std::to_string(me), std::string("12345")}) {
        const std::string empty = card(app.get("/dashboard?pid=" + param).body, "h2h");
        EXPECT_FALSE(contains(empty, "<select")) << param;
        EXPECT_FALSE(contains(empty, "Nog geen andere deelnemers.")) << param;
    }
    EXPECT_TRUE(contains(card(app.get("/dashboard?pid=0").body, "h2h"), "selected>Beste<"));
    EXPECT_TRUE(contains(card(app.get("/dashboard?pid=abc").body, "h2h"), "selected>Beste<"));

    // The full page shows every figure with its points, also 0, and colours a wrong one red.
    const auto page = app.get("/dashboard/h2h?pid=" + std::to_string(other)).body;
    EXPECT_FALSE(contains(page, R"(<td class="text-danger">—)"));
    EXPECT_TRUE(contains(page, R"(<td class="fw-bold text-success">2–1 (+4)</td><td class="text-center fw-bold">Mexico 2–1 Zuid-Afrika</td><td class="text-end text-muted">— (+0)</td>)"));
    EXPECT_TRUE(contains(page, R"(<td class="text-end text-danger">1–2 (+0)</td>)"));
}

TEST(DashboardPage, HeadToHeadWithoutOthers) {
    TempDb tdb;
    const long long me = add_participant("Alleen", "a@x.nl");
    add_participant("Wacht", "w@x.nl", false);
    App app;
    app.sign_in_as(me, "Alleen");
    EXPECT_TRUE(contains(card(app.get("/dashboard").body, "h2h"), "Nog geen andere deelnemers."));
    const auto page = app.get("/dashboard/h2h").body;
    EXPECT_TRUE(contains(page, R"(data-compare="/dashboard/h2h?pid="></select>)"));
    EXPECT_FALSE(contains(page, "kp-vs"));
    EXPECT_FALSE(contains(page, "<table"));
}

TEST(DashboardPage, ReactionsCardSelectsTheAskedMatchOnlyWhenItWasPlayed) {
    TempDb tdb;
    const long long me = add_participant("Ik", "i@x.nl");
    set_result("A", 0, 2, 1);
    set_result("B", 3, 0, 0);
    set_result("A", 2, 1, 1);
    App app;
    app.sign_in_as(me, "Ik");
    const auto config = [&](const std::string& query) {
        const std::string html = card(app.get("/dashboard" + query).body, "reactions-card");
        const auto at = html.find("id=\"reactions-config\">");
        return html.substr(at + 22, html.find("</script>", at) - at - 22);
    };
    const std::string me_s = std::to_string(me);
    EXPECT_EQ(config(""), R"({"grp":"B","idx":"3","my_pid":)" + me_s + "}");
    EXPECT_EQ(config("?rgrp=A&ridx=2"), R"({"grp":"A","idx":"2","my_pid":)" + me_s + "}");
    EXPECT_EQ(config("?rgrp=A&ridx=5"), R"({"grp":"B","idx":"3","my_pid":)" + me_s + "}");
    EXPECT_EQ(config("?rgrp=%3C/script%3E&ridx=0"), R"({"grp":"B","idx":"3","my_pid":)" + me_s + "}");
    const std::string html = card(app.get("/dashboard?rgrp=A&ridx=2").body, "reactions-card");
    EXPECT_TRUE(contains(html, R"(<option value="A,0">Mexico 2–1 Zuid-Afrika</option>)"));
    EXPECT_TRUE(contains(html, R"(<option value="A,2" selected>Tsjechie 1–1 Zuid-Afrika</option>)"));
}

TEST(DashboardData, RankChangesAgainstTheSnapshot) {
    TempDb tdb;
    const long long a = add_participant("Anna", "a@x.nl"), b = add_participant("Bert", "b@x.nl");
    const long long c = add_participant("Cor", "c@x.nl");
    set_result("A", 0, 2, 1);
    set_pred(a, "A", 0, 2, 1);  // 4
    set_pred(b, "A", 0, 1, 0);  // 2
    const auto board = data_of(a).board();
    const std::string snapshot = "{\"" + std::to_string(b) + "\": 5, \"" + std::to_string(a) + "\": 3}";
    const auto changes = pages::rank_changes(board, snapshot);
    ASSERT_EQ(changes.size(), 3u);
    EXPECT_EQ(changes[0].id, a);
    EXPECT_EQ(changes[0].change, 1);
    EXPECT_EQ(changes[0].pts_gained, 1);
    EXPECT_EQ(changes[1].change, -1);
    EXPECT_EQ(changes[1].pts_gained, -3);
    EXPECT_EQ(changes[2].id, c);  // approved after the snapshot
    EXPECT_EQ(changes[2].change, 0);
    EXPECT_EQ(changes[2].pts_gained, 0);
    for (const char* unreadable : {"", "[1, 2]", "{\"x\": 1}", "{\"1\": \"5\"}", "kapot"})
        EXPECT_TRUE(pages::rank_changes(board, unreadable).empty()) << unreadable;

    storage::save_setting_val("prev_scores", snapshot);
    App app;
    app.sign_in_as(c, "Cor");
    const std::string ranks = card(app.get("/dashboard").body, "ranks-card");
    EXPECT_TRUE(contains(ranks, R"(<td><span class="text-success">▲1</span></td>)"));
    EXPECT_TRUE(contains(ranks, R"(<td><span class="text-danger">▼1</span></td>)"));
    EXPECT_TRUE(contains(ranks, R"(<tr class="kp-own-row"><td>3</td>)"));
    const auto page = app.get("/dashboard/rangwisseling").body;
    EXPECT_TRUE(contains(page, R"(<td><span class="text-success">+1</span></td><td><span class="text-success">▲1</span></td>)"));
    EXPECT_TRUE(contains(page, R"(<td>—</td><td><span class="text-danger">▼1</span></td>)"));
}

TEST(DashboardPage, RankChangeTablesOfEightAndOfEveryone) {
    TempDb tdb;
    long long me = 0;
    for (int i = 0; i < 11; ++i) me = add_participant("P" + std::to_string(10 + i), std::to_string(i) + "@x.nl");
    App app;
    app.sign_in_as(me, "P20");
    EXPECT_EQ(count_of(card(app.get("/dashboard").body, "ranks-card"), "<tr"), 1 + 8);
    const auto page = app.get("/dashboard/rangwisseling").body;
    EXPECT_EQ(count_of(page, "<tr"), 1 + 11);
    EXPECT_EQ(count_of(page, "<span class=\"text-muted\">·</span>"), 11);  // no snapshot yet
    EXPECT_TRUE(contains(page, R"(<div class="kp-figure-value ">11</div><div class="kp-figure-label">Deelnemers</div>)"));
}

// ---- badges ----

struct DashboardPool {
    long long me, other1, other2;
};

struct BadgeCase {
    const char* name;
    const char* badge;
    bool earned;
    std::function<void(const DashboardPool&)> setup;
};

// A group-stage prediction of the right outcome (not exact) against a 1-0 result.
void right_of(long long pid, const std::string& grp, int idx) { set_pred(pid, grp, idx, 2, 0); }
void wrong_of(long long pid, const std::string& grp, int idx) { set_pred(pid, grp, idx, 0, 2); }

void exact_scores(const DashboardPool& p, int n) {
    for (int i = 0; i < n; ++i) {
        set_result("C", i, 1, 0);
        set_pred(p.me, "C", i, 1, 0);
    }
}

// A0, A1 and B0 are the first three matches in kick-off order; A2 comes days later.
void kick_off_streak(const DashboardPool& p, bool right_b0) {
    for (const auto& [g, i] : std::vector<std::pair<std::string, int>>{{"A", 0}, {"A", 1}, {"A", 2}, {"B", 0}})
        set_result(g, i, 1, 0);
    right_of(p.me, "A", 0);
    right_of(p.me, "A", 1);
    if (right_b0) {
        right_of(p.me, "B", 0);
        wrong_of(p.me, "A", 2);
    } else {
        wrong_of(p.me, "B", 0);
        right_of(p.me, "A", 2);
    }
}

// Group A complete; the own ranking has all four, or only the first two, right.
void perfect_group(const DashboardPool& p, bool all_four, int results = 6) {
    for (int i = 0; i < results; ++i) set_result("A", i, i == 0 ? 3 : 1, 0);
    auto ranking = storage::get_group_results()["A"];
    if (!all_four) std::swap(ranking[2], ranking[3]);
    kp::testing::set_ranking_pred(p.me, "A", ranking);
}

// Matches that only the participant got right (1 of 3 predictions), and one that two got right.
void underdogs(const DashboardPool& p, int alone) {
    for (int i = 0; i < 6; ++i) {
        set_result("D", i, 1, 0);
        right_of(p.me, "D", i);
        if (i < alone) wrong_of(p.other1, "D", i);
        else right_of(p.other1, "D", i);
        wrong_of(p.other2, "D", i);
    }
}

TEST(DashboardBadges, EachIsEarnedAsItsDescriptionSays) {
    const std::vector<BadgeCase> cases{
        {"five exact scores", "sniper", true, [](const DashboardPool& p) { exact_scores(p, 5); }},
        {"four exact scores", "sniper", false, [](const DashboardPool& p) { exact_scores(p, 4); }},
        {"three right in kick-off order", "streak3", true, [](const DashboardPool& p) { kick_off_streak(p, true); }},
        {"three right in group order only", "streak3", false, [](const DashboardPool& p) { kick_off_streak(p, false); }},
        {"three right outcomes apart", "streak3", false,
         [](const DashboardPool& p) {
             for (int i = 0; i < 5; ++i) set_result("E", i, 1, 0);
             for (int i : {0, 2, 4}) right_of(p.me, "E", i);
         }},
        {"first on the board", "topscorer", true, [](const DashboardPool& p) { exact_scores(p, 1); }},
        {"second on the board", "topscorer", false,
         [](const DashboardPool& p) {
             set_result("C", 0, 1, 0);
             set_pred(p.other1, "C", 0, 1, 0);
         }},
        {"a complete group all right", "perfectgrp", true, [](const DashboardPool& p) { perfect_group(p, true); }},
        {"a complete group with two right", "perfectgrp", false, [](const DashboardPool& p) { perfect_group(p, false); }},
        {"an incomplete group all right", "perfectgrp", false, [](const DashboardPool& p) { perfect_group(p, true, 5); }},
        {"four exact and three right outcomes only", "perfectgrp", false,
         [](const DashboardPool& p) {
             exact_scores(p, 4);
             for (int i = 0; i < 3; ++i) {
                 set_result("F", i, 1, 0);
                 right_of(p.me, "F", i);
             }
         }},
        {"five outsiders", "underdog", true, [](const DashboardPool& p) { underdogs(p, 5); }},
        {"four outsiders", "underdog", false, [](const DashboardPool& p) { underdogs(p, 4); }},
        {"the champion", "kampioen", true,
         [](const DashboardPool& p) {
             set_ko_pred(p.me, 103, "Spanje");
             set_ko_result(103, "Spanje", 2, 1);
         }},
        {"another champion", "kampioen", false,
         [](const DashboardPool& p) {
             set_ko_pred(p.me, 103, "Brazilie");
             set_ko_result(103, "Spanje", 2, 1);
         }},
        {"no final played", "kampioen", false, [](const DashboardPool& p) { set_ko_pred(p.me, 103, "Spanje"); }},
    };
    for (const auto& c : cases) {
        TempDb tdb;
        const DashboardPool p{add_participant("Aaa Ik", "i@x.nl"), add_participant("Bbb", "b@x.nl"), add_participant("Ccc", "c@x.nl")};
        c.setup(p);
        const auto d = data_of(p.me);
        EXPECT_EQ(earned(d, c.badge), c.earned) << c.name;

        App app;
        app.sign_in_as(p.me, "Aaa Ik");
        const std::string tile = std::string("class=\"kp-badge-card h-100 kp-earned\" id=\"badge-") + c.badge + "\"";
        const std::string page = app.get("/dashboard/badges").body;
        EXPECT_EQ(contains(page, tile), c.earned) << c.name;
    }
}

// ---- knock-out consensus ----

TEST(DashboardConsensus, KnockOutRowsWithAndWithoutStoredPicks) {
    TempDb tdb;
    std::vector<long long> ids;
    for (int i = 0; i < 10; ++i) ids.push_back(add_participant("P" + std::to_string(i), std::to_string(i) + "@x.nl"));
    for (const auto& grp : tournament::group_letters())
        for (int i = 0; i < 6; ++i) set_result(grp, i, i % 3, 1, false);
    {
        auto db = storage::get_db();
        storage::rerank_group_results(db);
    }
    const auto rankings = storage::get_group_results();
    const std::string a2 = rankings.at("A")[1], b2 = rankings.at("B")[1], e1 = rankings.at("E")[0];
    const std::string i1 = rankings.at("I")[0], third = rankings.at("C")[2];
    set_ko_result(73, a2, 2, 1);
    {
        auto db = storage::get_db();
        storage::store_ko_results(db, {{74, KoRecord{std::nullopt, std::nullopt, "", e1}},   // winner without goals
                                       {77, KoRecord{1, 1, third, third}}});            // on penalties
    }
    storage::write_best3(storage::BEST3_PICKS, {{77, third}});  // 74 has no pick
    for (int i = 0; i < 3; ++i) set_ko_pred(ids[size_t(i)], 73, a2);
    set_ko_pred(ids[3], 73, b2);
    set_ko_pred(ids[0], 77, third);

    App app;
    app.sign_in_as(ids[0], "P0");
    const auto page = app.get("/dashboard/consensus").body;
    EXPECT_FALSE(contains(page, "Nog geen groepswedstrijden gespeeld."));
    EXPECT_TRUE(contains(page, "⚽ Ronde van 32"));
    EXPECT_FALSE(contains(page, "🎯 Ronde van 16"));
    const auto row = [&](const std::string& match) {
        const auto at = page.find("<span class=\"kp-cut\">" + match + "</span>");
        return at == std::string::npos ? std::string() : page.substr(at, page.find("</div></div>", page.find("kp-cons-own", at)) - at);
    };
    const std::string r73 = row(a2 + " – " + b2);
    EXPECT_TRUE(contains(r73, ">2–1</span>"));
    EXPECT_TRUE(contains(r73, "width: 30%"));
    EXPECT_TRUE(contains(r73, "✅"));
    const std::string r74 = row("? – ?");  // best third without a stored pick
    EXPECT_TRUE(contains(r74, ">?–?</span>"));
    EXPECT_TRUE(contains(r74, "width: 0%"));
    EXPECT_TRUE(contains(r74, "❌"));
    const std::string r77 = row(i1 + " – " + third);
    EXPECT_TRUE(contains(r77, ">1–1 (" + third + " pen.)</span>"));
    EXPECT_TRUE(contains(r77, "width: 10%"));
    // Bracket order: 73, 74, 77.
    EXPECT_LT(page.find(a2 + " – " + b2), page.find("? – ?"));
    EXPECT_LT(page.find("? – ?"), page.find(i1 + " – " + third));

    storage::save_setting_val(storage::BEST3_PICKS, "kapot");  // unreadable: no picks at all
    EXPECT_EQ(count_of(app.get("/dashboard/consensus").body, "<span class=\"kp-cut\">? – ?</span>"), 2);
}

// ---- the pool's figures, kept with its state ----

// The rule as first described: for every played match, every participant's predictions read again.
TEST(DashboardData, TheKeptFiguresEqualThePerMatchRule) {
    TempDb tdb;
    std::mt19937 rng(20260611);
    const auto roll = [&](int n) { return int(rng() % unsigned(n)); };
    std::vector<long long> ids;
    for (int i = 0; i < 40; ++i) ids.push_back(add_participant("R" + std::to_string(roll(1000)), std::to_string(i) + "@x.nl", i % 9 != 0));
    const std::vector<std::string> teams{"Spanje", "Brazilie", "Japan", "Nederland"};
    for (const auto& grp : tournament::group_letters())
        for (int i = 0; i < 6; ++i) {
            if (roll(3) != 0) set_result(grp, i, roll(4), roll(4), false);
            for (const long long pid : ids)
                if (roll(4) != 0) set_pred(pid, grp, i, roll(4), roll(4), false);
        }
    for (const int mid : tournament::ko_match_ids())
        if (roll(2)) set_ko_result(mid, teams[size_t(roll(4))]);
    for (const long long pid : ids)
        for (const int mid : tournament::ko_match_ids())
            if (roll(3)) set_ko_pred(pid, mid, teams[size_t(roll(4))]);

    const auto board = scoring::get_leaderboard();
    const auto results = storage::get_match_results();
    const auto winners = storage::ko_results_winners();
    for (const long long pid : {ids[1], ids[2], ids[17]}) {
        const auto d = data_of(pid);
        size_t k = 0;
        for (const auto& grp : tournament::group_letters()) {
            for (int idx = 0; idx < 6; ++idx) {
                if (!results.count(grp) || !results.at(grp).count(idx)) continue;
                const Score& result = results.at(grp).at(idx);
                int predicted = 0, right = 0;
                bool own = false;
                for (const auto& e : board) {
                    const auto preds = storage::get_match_preds(e.id);
                    if (!preds.count(grp) || !preds.at(grp).count(idx)) continue;
                    const bool r = scoring::match_outcome(preds.at(grp).at(idx), result) != scoring::Outcome::None;
                    ++predicted;
                    right += r;
                    if (e.id == pid) own = r;
                }
                ASSERT_LT(k, d.consensus.size());
                const auto& c = d.consensus[k++];
                EXPECT_EQ(c.grp + std::to_string(c.idx), grp + std::to_string(idx));
                EXPECT_EQ(c.pct, predicted ? int(double(right) / predicted * 100) : 0) << grp << idx;
                EXPECT_EQ(c.own, own) << grp << idx;
            }
        }
        EXPECT_EQ(k, d.consensus.size());

        std::vector<std::pair<std::string, int>> tally;
        for (const auto& e : board) {
            const auto w = storage::ko_preds_winners(e.id);
            if (!w.count(103)) continue;
            auto it = std::find_if(tally.begin(), tally.end(), [&](const auto& t) { return t.first == w.at(103); });
            if (it == tally.end()) tally.emplace_back(w.at(103), 1);
            else ++it->second;
        }
        std::stable_sort(tally.begin(), tally.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
        EXPECT_EQ(d.champ_sorted(), tally);

        const auto own_ko = storage::ko_preds_winners(pid);
        const auto ko = pages::ko_consensus(d);
        ASSERT_EQ(ko.size(), winners.size());
        size_t row = 0;
        for (const auto& [mid, winner] : winners) {
            int hits = 0;
            for (const auto& e : board) {
                const auto w = storage::ko_preds_winners(e.id);
                hits += w.count(mid) && w.at(mid) == winner;
            }
            EXPECT_EQ(d.knockout->hits.count(mid) ? d.knockout->hits.at(mid) : 0, hits) << mid;
            const auto& c = ko[row++];
            EXPECT_EQ(c.mid, mid);
            EXPECT_EQ(c.pct, int(double(hits) / double(board.size()) * 100)) << mid;
            EXPECT_EQ(c.own, own_ko.count(mid) && own_ko.at(mid) == winner) << mid;
        }

        // The own figures, from the participant's own stored predictions.
        const auto own = storage::get_match_preds(pid);
        int exact = 0, right = 0;
        for (const auto& [grp, matches] : results)
            for (const auto& [idx, result] : matches)
                if (own.count(grp) && own.at(grp).count(idx)) {
                    const auto o = scoring::match_outcome(own.at(grp).at(idx), result);
                    exact += o == scoring::Outcome::Exact;
                    right += o == scoring::Outcome::Winner;
                }
        EXPECT_EQ(d.exact, exact);
        EXPECT_EQ(d.correct_w, right);
        EXPECT_EQ(d.final_pred, own_ko.count(103) ? own_ko.at(103) : "");
    }
}

// Counted once for a state and shared by every viewer; the standings snapshot, which is no input
// of the state, is followed all the same.
TEST(DashboardData, KeptWithThePoolStateWhileTheSnapshotIsFollowed) {
    TempDb tdb;
    const long long a = add_participant("Anna", "a@x.nl"), b = add_participant("Bert", "b@x.nl");
    set_result("A", 0, 2, 1);
    set_pred(a, "A", 0, 2, 1);
    set_ko_pred(b, 103, "Spanje");
    scoring::PoolMemo memo;
    const auto state = memo.current();
    const auto anna = *pages::get_dashboard_data(state, a);
    const auto bert = *pages::get_dashboard_data(state, b);
    EXPECT_EQ(anna.knockout, bert.knockout);
    EXPECT_EQ(anna.members, bert.members);
    EXPECT_TRUE(anna.consensus[0].own);
    EXPECT_FALSE(bert.consensus[0].own);
    EXPECT_EQ(bert.final_pred, "Spanje");
    EXPECT_TRUE(anna.rank_changes->empty());

    storage::save_setting_val("prev_scores", "{\"" + std::to_string(b) + "\": 5, \"" + std::to_string(a) + "\": 1}");
    ASSERT_EQ(memo.current(), state);
    const auto moved = *pages::get_dashboard_data(state, a);
    ASSERT_EQ(moved.rank_changes->size(), 2u);
    EXPECT_EQ((*moved.rank_changes)[0].change, 1);
    EXPECT_EQ(pages::get_dashboard_data(state, b)->rank_changes, moved.rank_changes);

    set_pred(b, "A", 0, 0, 1);
    const auto later = memo.current();
    ASSERT_NE(later, state);
    EXPECT_EQ(pages::get_dashboard_data(later, a)->consensus[0].pct, 50);
    EXPECT_EQ(pages::get_dashboard_data(state, a)->consensus[0].pct, 100);  // the earlier state keeps its own
}

}  // namespace
