// Group tables, source resolution, best-third candidates and allocation, ko lookup.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "tournament/standings.hpp"
#include "tournament/tournament.hpp"

namespace {

using namespace kp;
using namespace kp::tournament;

// Checks the path from group scores to knock-out pairings. Scores, keyed by match index 0 to 5
// within a group, become a ranking; rankings, best-third picks and winners are then resolved into
// the teams of each knock-out match, and the third-placed teams are ranked and given their slots.
// Most tests run a table of cases with the expected result written out, and the helpers build the
// inputs. Wherever something is unknown, such as a half score, a missing group or an empty name,
// the expected outcome is that it is left out, not that the call fails.
Score sc(int h, int a) { return Score{h, a}; }

GroupScores all_scores(int h, int a) {
    GroupScores s;
    // Fills all six indices, so the group counts as completely played.
    for (int i = 0; i < 6; ++i) s[i] = sc(h, a);
    return s;
}

// ---- calc_standings ----

struct RankingCase {
    std::string name, grp;
    // Indices that are not listed are matches not yet played; want runs from first to fourth
    // place.
    GroupScores scores;
    Ranking want;
};

TEST(CalcStandings, Cases) {
    // Group F order: 0 Nederland-Japan, 1 Zweden-Tunesie, 2 Tunesie-Japan, 3 Nederland-Zweden,
    //                4 Japan-Zweden, 5 Tunesie-Nederland.
    const std::vector<RankingCase> cases = {
        {"one match played", "A", {{0, sc(2, 0)}}, {"Mexico", "Tsjechie", "Zuid-Korea", "Zuid-Afrika"}},
        {"all draws alphabetical", "B", all_scores(1, 1),
         {"Bosnie & Herzegovina", "Canada", "Qatar", "Zwitserland"}},
        {"nothing played alphabetical", "C", {}, {"Brazilie", "Haiti", "Marokko", "Schotland"}},
        {"half score ignored", "A", {{0, Score{2, std::nullopt}}},
         {"Mexico", "Tsjechie", "Zuid-Afrika", "Zuid-Korea"}},
        {"other half score ignored", "A", {{0, Score{std::nullopt, 3}}, {1, Score{}}},
         {"Mexico", "Tsjechie", "Zuid-Afrika", "Zuid-Korea"}},
        {"goal difference before goals for", "F", {{0, sc(3, 0)}, {1, sc(5, 4)}},
         {"Nederland", "Zweden", "Tunesie", "Japan"}},
        {"goals for when goal difference equal", "F", {{0, sc(1, 0)}, {1, sc(3, 2)}},
         {"Zweden", "Nederland", "Tunesie", "Japan"}},
        {"name when all three keys equal", "F", {{0, sc(2, 1)}, {1, sc(2, 1)}},
         {"Nederland", "Zweden", "Japan", "Tunesie"}},
        {"points before goals", "F", {{0, sc(1, 0)}, {1, sc(7, 7)}},
         {"Nederland", "Tunesie", "Zweden", "Japan"}},
        {"away win counts for the away team", "F", {{5, sc(0, 2)}},
         {"Nederland", "Japan", "Zweden", "Tunesie"}},
        {"indices outside 0..5 ignored", "A", {{6, sc(5, 0)}, {-1, sc(0, 5)}},
         {"Mexico", "Tsjechie", "Zuid-Afrika", "Zuid-Korea"}},
        {"complete group", "A",
         {{0, sc(2, 0)}, {1, sc(1, 1)}, {2, sc(3, 1)}, {3, sc(0, 1)}, {4, sc(0, 0)}, {5, sc(2, 2)}},
         {"Tsjechie", "Zuid-Korea", "Mexico", "Zuid-Afrika"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(calc_standings(c.grp, c.scores), c.want);
        // The full table must give the same order as the short one, so that the two can't drift
        // apart.
        Ranking from_full;
        for (const auto& r : calc_standings_full(c.grp, c.scores)) from_full.push_back(r.team);
        EXPECT_EQ(from_full, c.want);
    }
}

TEST(CalcStandings, UnknownGroupIsEmpty) {
    // The groups run from A to L, so neither M nor an empty name exists; the result is an empty
    // list, even when scores are passed along.
    EXPECT_TRUE(calc_standings("M", {}).empty());
    EXPECT_TRUE(calc_standings_full("", {{0, sc(1, 0)}}).empty());
}

TEST(CalcStandingsFull, OneMatchPlayedRecords) {
    // Mexico beats Zuid-Afrika 2-0. The loser's -2 puts it behind the two teams that have not
    // played, hence rows 0 and 3 below.
    const auto rows = calc_standings_full("A", {{0, sc(2, 0)}});
    ASSERT_EQ(rows.size(), 4u);
    const StandingRow& mex = rows[0];
    EXPECT_EQ(mex.team, "Mexico");
    EXPECT_EQ(mex.pts, 3);
    EXPECT_EQ(mex.gespeeld, 1);
    EXPECT_EQ(mex.w, 1);
    EXPECT_EQ(mex.g, 0);
    EXPECT_EQ(mex.v, 0);
    EXPECT_EQ(mex.gf, 2);
    EXPECT_EQ(mex.ga, 0);
    EXPECT_EQ(mex.gd, 2);
    const StandingRow& zaf = rows[3];
    EXPECT_EQ(zaf.team, "Zuid-Afrika");
    EXPECT_EQ(zaf.pts, 0);
    EXPECT_EQ(zaf.gespeeld, 1);
    EXPECT_EQ(zaf.v, 1);
    EXPECT_EQ(zaf.gf, 0);
    EXPECT_EQ(zaf.ga, 2);
    EXPECT_EQ(zaf.gd, -2);
    for (size_t i = 1; i <= 2; ++i) {
        EXPECT_EQ(rows[i].gespeeld, 0);
        EXPECT_EQ(rows[i].pts, 0);
        // None of these counts can be negative, so one zero sum proves all five zero.
        EXPECT_EQ(rows[i].gf + rows[i].ga + rows[i].w + rows[i].g + rows[i].v, 0);
    }
}

TEST(CalcStandingsFull, HalfScoreCountsForNeitherTeam) {
    // A score with one side missing must not count as a match for either team, nor add the goals
    // that were filled in.
    for (const auto& r : calc_standings_full("A", {{0, Score{2, std::nullopt}}})) {
        EXPECT_EQ(r.gespeeld, 0) << r.team;
        EXPECT_EQ(r.gf, 0) << r.team;
        EXPECT_EQ(r.ga, 0) << r.team;
        EXPECT_EQ(r.pts, 0) << r.team;
    }
}

TEST(CalcStandingsFull, CompleteGroupRecords) {
    const GroupScores scores = {{0, sc(2, 0)}, {1, sc(1, 1)}, {2, sc(3, 1)},
                                {3, sc(0, 1)}, {4, sc(0, 0)}, {5, sc(2, 2)}};
    const auto rows = calc_standings_full("A", scores);
    ASSERT_EQ(rows.size(), 4u);
    struct Want {
        std::string team;
        int pts, w, g, v, gf, ga, gd;
    };
    // Tsjechie and Zuid-Korea both have 5 points, and a difference of +2 against +1 decides. Goals
    // for and against both add up to 13 over the four rows, as they must in a closed group.
    const std::vector<Want> want = {
        {"Tsjechie", 5, 1, 2, 0, 4, 2, 2},
        {"Zuid-Korea", 5, 1, 2, 0, 4, 3, 1},
        {"Mexico", 4, 1, 1, 1, 2, 1, 1},
        {"Zuid-Afrika", 1, 0, 1, 2, 3, 7, -4},
    };
    for (size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(want[i].team);
        EXPECT_EQ(rows[i].team, want[i].team);
        EXPECT_EQ(rows[i].pts, want[i].pts);
        EXPECT_EQ(rows[i].gespeeld, 3);
        EXPECT_EQ(rows[i].w, want[i].w);
        EXPECT_EQ(rows[i].g, want[i].g);
        EXPECT_EQ(rows[i].v, want[i].v);
        EXPECT_EQ(rows[i].gf, want[i].gf);
        EXPECT_EQ(rows[i].ga, want[i].ga);
        EXPECT_EQ(rows[i].gd, want[i].gd);
    }
}

TEST(CalcStandingsFull, EveryCompleteGroupIsConsistent) {
    // Deterministic but varied scores for every group.
    for (const auto& g : group_letters()) {
        GroupScores scores;
        // The group letter's code shifts the numbers, so groups differ while each run stays the
        // same. For A, code 65, the six results are 1-2, 0-2, 3-2, 2-2, 1-2 and 0-2.
        for (int i = 0; i < 6; ++i) scores[i] = sc((i * 7 + g[0]) % 4, (i * 3 + g[0]) % 3);
        const auto rows = calc_standings_full(g, scores);
        ASSERT_EQ(rows.size(), 4u);
        int gf = 0, ga = 0, pts = 0, draws = 0;
        for (const auto& r : rows) {
            SCOPED_TRACE(g + " " + r.team);
            EXPECT_EQ(r.gespeeld, 3);
            EXPECT_EQ(r.w + r.g + r.v, 3);
            EXPECT_EQ(r.pts, 3 * r.w + r.g);
            EXPECT_EQ(r.gd, r.gf - r.ga);
            gf += r.gf;
            ga += r.ga;
            pts += r.pts;
            // Each drawn match shows up in the rows of both teams, so this ends at twice the
            // number of draws.
            draws += r.g;
        }
        // Each goal scored by one team in the group is conceded by another, so the totals must
        // match.
        EXPECT_EQ(gf, ga);
        // A decided match hands out 3 points and a draw 2, so every draw takes one off the 18.
        // Group A has a single 2-2: draws is 2 and the total 17.
        EXPECT_EQ(pts, 3 * 6 - draws / 2);
        for (size_t i = 1; i < rows.size(); ++i) {
            const auto& a = rows[i - 1];
            const auto& b = rows[i];
            // The negated numbers turn "higher first" into plain ascending order, with the name
            // ascending as the last key. Strictly smaller also rules out that two neighbours are
            // equal.
            EXPECT_TRUE(std::make_tuple(-a.pts, -a.gd, -a.gf, a.team) < std::make_tuple(-b.pts, -b.gd, -b.gf, b.team));
        }
    }
}

// ---- _resolve_src ----

TEST(ResolveSrc, Cases) {
    const RankingMap full = {{"A", {"A1", "A2", "A3", "A4"}}};
    // An empty name in second place: the position exists, so it resolves to an empty text and not
    // to nullopt.
    const RankingMap empty_c = {{"C", {"Brazilie", "", "Haiti", "Schotland"}}};
    const RankingMap short_b = {{"B", {"B1", "B2"}}};
    const RankingMap empty_d = {{"D", {}}};
    struct Case {
        std::string code;
        const RankingMap* map;
        // nullopt means that the code gives no position in the rankings, which differs from a
        // position whose name is empty.
        std::optional<std::string> want;
    };
    // A code is grp, a group letter and a place counted from 1, so place 2 reads the second name.
    // Place 0, a place beyond the ranking, a missing or non-numeric place and a prefix in capitals
    // all give nullopt, and so does a best3 code, whose team is not found this way.
    const std::vector<Case> cases = {
        {"grp:C:2", &full, std::nullopt},
        {"grp:C:2", &empty_c, std::string("")},
        {"grp:C:1", &empty_c, std::string("Brazilie")},
        {"grp:A:1", &full, std::string("A1")},
        {"grp:A:2", &full, std::string("A2")},
        {"grp:A:3", &full, std::string("A3")},
        {"grp:A:4", &full, std::string("A4")},
        {"grp:A:5", &full, std::nullopt},
        {"grp:A:0", &full, std::nullopt},
        {"grp:B:3", &short_b, std::nullopt},
        {"grp:B:2", &short_b, std::string("B2")},
        {"grp:D:1", &empty_d, std::nullopt},
        {"best3:ABCDF", &full, std::nullopt},
        {"", &full, std::nullopt},
        {"grp:A", &full, std::nullopt},
        {"grp:A:x", &full, std::nullopt},
        {"grp:A:", &full, std::nullopt},
        {"GRP:A:1", &full, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(_resolve_src(c.code, *c.map), c.want) << c.code;
}

// ---- get_best3_options ----

TEST(GetBest3Options, Cases) {
    const RankingMap ad = {{"A", {"A1", "A2", "A3", "A4"}}, {"D", {"D1", "D2", "D3", "D4"}},
                           {"E", {"E1", "E2", "E3", "E4"}}};
    // A has an empty third name and B stops after two, so neither supplies a candidate.
    const RankingMap with_gaps = {{"A", {"A1", "A2", "", "A4"}}, {"B", {"B1", "B2"}},
                                  {"C", {"C1", "C2", "C3", "C4"}}};
    struct Case {
        std::string name, letters;
        // nullptr stands for a map without any ranking.
        const RankingMap* map;
        std::vector<std::string> want;
    };
    // The third of each listed group is taken, in the order of the letters. ABCDF with A, D and E
    // ranked gives A3 and D3: B, C and F have no ranking yet, and E is ranked but not listed.
    const std::vector<Case> cases = {
        {"only A and D ranked", "ABCDF", &ad, {"A3", "D3"}},
        {"order of the letters", "EDA", &ad, {"E3", "D3", "A3"}},
        {"no rankings", "ABCDF", nullptr, {}},
        {"empty name and short ranking skipped", "ABCD", &with_gaps, {"C3"}},
        {"no letters", "", &ad, {}},
    };
    const RankingMap none;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(get_best3_options(c.letters, c.map ? *c.map : none), c.want);
    }
}

// ---- _build_ko_lookup ----

RankingMap placeholder_rankings() {
    RankingMap m;
    // Names such as A2 spell out group and place, so an expected pair reads like the bracket
    // itself.
    for (const auto& g : group_letters()) m[g] = {g + "1", g + "2", g + "3", g + "4"};
    return m;
}

using Lookup = std::map<std::pair<std::string, std::string>, int>;

TEST(BuildKoLookup, EmptyBeforeAnyRanking) {
    EXPECT_TRUE(_build_ko_lookup({}, std::nullopt, {}).empty());
    // A pick alone makes no pairing: the opponent in match 74 comes from a group ranking that is
    // not there.
    EXPECT_TRUE(_build_ko_lookup({}, Best3Picks{{74, "X"}}, {}).empty());
}

TEST(BuildKoLookup, Match73BothOrders) {
    // Match 73 pairs the runners-up of A and B. The pair is stored in both orders, so a caller can
    // look it up without knowing who is listed first. No other match can be filled from these two
    // groups alone.
    const RankingMap r = {{"A", {"Mexico", "Zuid-Korea", "Tsjechie", "Zuid-Afrika"}},
                          {"B", {"Canada", "Qatar", "Zwitserland", "Bosnie & Herzegovina"}}};
    const Lookup want = {{{"Zuid-Korea", "Qatar"}, 73}, {{"Qatar", "Zuid-Korea"}, 73}};
    EXPECT_EQ(_build_ko_lookup(r, std::nullopt, {}), want);
}

TEST(BuildKoLookup, EmptyNameSkipsTheMatch) {
    // The runner-up of A has an empty name, which counts as unknown; otherwise a pair with an
    // empty team would end up in the lookup.
    const RankingMap r = {{"A", {"A1", "", "A3", "A4"}}, {"B", {"B1", "B2", "B3", "B4"}}};
    EXPECT_TRUE(_build_ko_lookup(r, std::nullopt, {}).empty());
}

TEST(BuildKoLookup, Best3SlotComesFromPicksOnly) {
    const RankingMap r = {{"E", {"E1", "E2", "E3", "E4"}}, {"A", {"A1", "A2", "A3", "A4"}}};
    // Without picks the best-third slot stays open even though A3 would be a candidate.
    EXPECT_TRUE(_build_ko_lookup(r, std::nullopt, {}).empty());
    EXPECT_TRUE(_build_ko_lookup(r, Best3Picks{}, {}).empty());
    // An empty pick counts as no pick, just like a slot that is missing from the map.
    EXPECT_TRUE(_build_ko_lookup(r, Best3Picks{{74, ""}}, {}).empty());
    EXPECT_TRUE(_build_ko_lookup(r, Best3Picks{{77, "A3"}}, {}).empty());  // I1 unknown
    const Lookup want = {{{"E1", "A3"}, 74}, {{"A3", "E1"}, 74}};
    // The winner of E meets the third picked for slot 74. The name is taken straight from the
    // picks.
    EXPECT_EQ(_build_ko_lookup(r, Best3Picks{{74, "A3"}}, {}), want);
}

TEST(BuildKoLookup, FullRankingsWithoutPicksGivesTheEightPlainMatches) {
    const auto lookup = _build_ko_lookup(placeholder_rankings(), std::nullopt, {});
    // Eight matches, each in both orders. The other eight of the first round wait for a best
    // third, and the later rounds for winners.
    EXPECT_EQ(lookup.size(), 16u);
    const std::vector<std::tuple<std::string, std::string, int>> want = {
        {"A2", "B2", 73}, {"F1", "C2", 75}, {"C1", "F2", 76}, {"E2", "I2", 78},
        {"K2", "L2", 83}, {"H1", "J2", 84}, {"J1", "H2", 86}, {"D2", "G2", 88},
    };
    for (const auto& [a, b, mid] : want) {
        EXPECT_EQ(lookup.at({a, b}), mid);
        EXPECT_EQ(lookup.at({b, a}), mid);
    }
}

TEST(BuildKoLookup, FullBracket) {
    Best3Picks picks;
    // Made-up names that carry the match number: T74 is the third in slot 74 and W73 the winner of
    // match 73, so each expected pair shows where its teams come from.
    for (const auto& s : best3_slots()) picks[s.id] = "T" + std::to_string(s.id);
    WinnerMap winners;
    for (int id : ko_match_ids())
        if (id != FINAL_ID) winners[id] = "W" + std::to_string(id);
    const auto lookup = _build_ko_lookup(placeholder_rankings(), picks, winners);
    EXPECT_EQ(lookup.size(), 62u);  // 31 matches, both orders
    EXPECT_EQ(lookup.at({"E1", "T74"}), 74);
    EXPECT_EQ(lookup.at({"T87", "K1"}), 87);
    // The sources of a match are not always neighbours: 89 takes the winners of 73 and 75.
    EXPECT_EQ(lookup.at({"W73", "W75"}), 89);
    EXPECT_EQ(lookup.at({"W75", "W73"}), 89);
    EXPECT_EQ(lookup.at({"W89", "W90"}), 97);
    EXPECT_EQ(lookup.at({"W99", "W100"}), 102);
    EXPECT_EQ(lookup.at({"W102", "W101"}), 103);
}

TEST(BuildKoLookup, LaterRoundsFromWinners) {
    struct Case {
        std::string name;
        WinnerMap winners;
        Lookup want;
    };
    // Later rounds need nothing but winners, so no rankings are passed. Winners of 73 and 74 give
    // no pair, because 89 also needs the one of 75; an empty winner counts as unknown, and the
    // winner of the final leads nowhere.
    const std::vector<Case> cases = {
        {"both sources known", {{73, "a"}, {75, "b"}}, {{{"a", "b"}, 89}, {{"b", "a"}, 89}}},
        {"one source known", {{73, "a"}, {74, "b"}}, {}},
        {"quarter-final", {{89, "a"}, {90, "b"}}, {{{"a", "b"}, 97}, {{"b", "a"}, 97}}},
        {"final", {{101, "x"}, {102, "y"}}, {{{"x", "y"}, 103}, {{"y", "x"}, 103}}},
        {"empty winner skipped", {{101, ""}, {102, "y"}}, {}},
        {"winner of the final is not a pairing", {{103, "x"}}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(_build_ko_lookup({}, std::nullopt, c.winners), c.want);
    }
}

// ---- allocate_best3 ----

// Twelve third-placed records; groups in `order` get descending points (first = best), the rest 0.
std::vector<ThirdPlace> thirds_ranked(const std::string& order) {
    std::vector<ThirdPlace> out;
    for (const auto& g : group_letters()) {
        // The third name in the group stands in for the third-placed team. No points and a
        // difference of -5 keep a group that is not in the order behind all the listed ones.
        ThirdPlace t{g, GROUPS.at(g)[2], 0, -5, 0};
        const auto pos = order.find(g[0]);
        if (pos != std::string::npos) {
            // Points fall by one per position, so no tie can disturb the order: for ABCDEFGH, A
            // gets 20 and H gets 13.
            t.pts = 20 - static_cast<int>(pos);
            t.gd = 0;
            t.gf = 1;
        }
        out.push_back(t);
    }
    return out;
}

Best3Picks picks_by_group(const std::map<int, char>& slots) {
    Best3Picks p;
    // Takes the same third name as thirds_ranked, so expected and actual teams can be compared
    // directly.
    for (const auto& [mid, g] : slots) p[mid] = GROUPS.at(std::string(1, g))[2];
    return p;
}

std::string groups_of(const std::vector<ThirdPlace>& best) {
    std::string s;
    // Puts the group letters in rank order into one text, so a ranking compares with a short
    // string such as LBACDEFG.
    for (const auto& t : best) s += t.grp;
    return s;
}

TEST(AllocateBest3, Cases) {
    struct Case {
        std::string name, order;
        std::map<int, char> want;
    };
    // The order text is used twice, as input for thirds_ranked and as the expected letters of the
    // best eight. The map gives the group whose third belongs in each slot.
    const std::vector<Case> cases = {
        {"A..H: first pass leaves 82 open, second pass gives it G",
         "ABCDEFGH",
         {{74, 'A'}, {77, 'C'}, {79, 'E'}, {80, 'H'}, {81, 'B'}, {82, 'G'}, {85, 'F'}, {87, 'D'}}},
        {"L..E: all slots filled in the first pass",
         "LKJIHGFE",
         {{74, 'F'}, {77, 'H'}, {79, 'I'}, {80, 'K'}, {81, 'J'}, {82, 'E'}, {85, 'G'}, {87, 'L'}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto res = allocate_best3(thirds_ranked(c.order));
        EXPECT_EQ(res.picks, picks_by_group(c.want));
        EXPECT_EQ(groups_of(res.best), c.order);
    }
}

TEST(AllocateBest3, SecondPassMayIgnoreAllowedGroups) {
    // Only seven of the eight best can be placed in the first pass: 82 (A E H I J) finds A, E
    // and H already given. The second pass places G there although G is not listed for 82.
    const auto res = allocate_best3(thirds_ranked("ABCDEFGH"));
    ASSERT_EQ(res.picks.size(), 8u);
    // G is the only one of the eight left without a slot, so it goes to 82 even though its letter
    // is not allowed there. This way each of the best eight always ends up in a match.
    EXPECT_EQ(res.picks.at(82), GROUPS.at("G")[2]);
    const std::string allowed_82 = "AEHIJ";
    EXPECT_EQ(allowed_82.find('G'), std::string::npos);
    ASSERT_EQ(res.best.size(), 8u);
    // The list of the best follows the ranking and not the slots, so A's third is first whichever
    // match it plays.
    EXPECT_EQ(res.best[0].team, GROUPS.at("A")[2]);
}

TEST(AllocateBest3, OrderingTieBreaks) {
    struct Case {
        std::string name;
        std::vector<ThirdPlace> thirds;
        std::string want;  // groups of the best, in rank order
    };
    auto t = [](const std::string& g, int pts, int gd, int gf) { return ThirdPlace{g, "T" + g, pts, gd, gf}; };
    std::vector<ThirdPlace> all_equal;
    // Listed from L down to A, so the expected ABCDEFGH can't come from merely keeping the input
    // order.
    for (const auto& g : {"L", "K", "J", "I", "H", "G", "F", "E", "D", "C", "B", "A"}) all_equal.push_back(t(g, 4, 0, 3));
    // Each case isolates one key. In "points first", L leads with 9 points despite a difference of
    // -9, B follows with 4, A and C are equal on 3 and go by letter, and D to G fill up the eight
    // from those at zero. In "goal difference before goals for", B with +1 and one goal passes A
    // with nine goals and no difference.
    const std::vector<Case> cases = {
        {"all equal: group letter ascending", all_equal, "ABCDEFGH"},
        {"points first",
         {t("A", 3, 5, 9), t("B", 4, -3, 0), t("C", 3, 5, 9), t("D", 0, 0, 0), t("E", 0, 0, 0), t("F", 0, 0, 0),
          t("G", 0, 0, 0), t("H", 0, 0, 0), t("I", 0, 0, 0), t("J", 0, 0, 0), t("K", 0, 0, 0), t("L", 9, -9, 0)},
         "LBACDEFG"},
        {"goal difference before goals for",
         {t("A", 4, 0, 9), t("B", 4, 1, 1), t("C", 4, 0, 8), t("D", 1, 0, 0), t("E", 1, 0, 0), t("F", 1, 0, 0),
          t("G", 1, 0, 0), t("H", 1, 0, 0), t("I", 1, 0, 0), t("J", 1, 0, 0), t("K", 1, 0, 0), t("L", 4, 2, 0)},
         "LBACDEFG"},
        {"goals for before group letter",
         {t("A", 4, 1, 2), t("B", 4, 1, 3), t("C", 4, 1, 2), t("D", 4, 1, 5), t("E", 0, 0, 0), t("F", 0, 0, 0),
          t("G", 0, 0, 0), t("H", 0, 0, 0), t("I", 0, 0, 0), t("J", 0, 0, 0), t("K", 0, 0, 0), t("L", 0, 0, 0)},
         "DBACEFGH"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto res = allocate_best3(c.thirds);
        EXPECT_EQ(groups_of(res.best), c.want);
        EXPECT_EQ(res.picks.size(), 8u);
        // Every one of the eight best gets exactly one slot; nobody else gets one.
        std::multiset<std::string> given, best;
        for (const auto& [mid, team] : res.picks) given.insert(team);
        for (const auto& b : res.best) best.insert(b.team);
        // Multisets keep duplicates, so a team given two slots would differ from the list of the
        // best even if the number of picks were right.
        EXPECT_EQ(given, best);
    }
}

TEST(AllocateBest3, PicksAreTheBest3Slots) {
    const auto res = allocate_best3(thirds_ranked("CDEFGHIJ"));
    std::vector<int> ids;
    // The picks come out by match number, so equality with the slot list below checks that every
    // slot is filled, that no other match is, and that the slots are listed in that same order.
    for (const auto& [mid, team] : res.picks) ids.push_back(mid);
    std::vector<int> slot_ids;
    for (const auto& s : best3_slots()) slot_ids.push_back(s.id);
    EXPECT_EQ(ids, slot_ids);
}

}  // namespace
