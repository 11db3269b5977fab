// Points of every kind of prediction, the leaderboard, prizes and the exact-score ranking.
#include <gtest/gtest.h>

#include <random>

#include "scoring/points.hpp"
#include "scoring/score.hpp"
#include "storage/settings.hpp"
#include "support/app.hpp"
#include "support/fill.hpp"
#include "tournament/tournament.hpp"

namespace {

using namespace kp;
using namespace kp::testing;
using scoring::Outcome;

// Compares the sign of the goal difference when the scores differ: 0-0 against 2-2 is still a draw
// on both sides, so it earns the winner points. A prediction with one side empty gives nothing,
// even where the filled side matches the result.
TEST(MatchOutcome, ExactWinnerOrNothing) {
    struct Case {
        const char* name;
        Score pred, result;
        Outcome outcome;
        long long points;
    };
    const Case cases[] = {
        {"exact", {2, 1}, {2, 1}, Outcome::Exact, 4},
        {"same home win", {2, 1}, {3, 1}, Outcome::Winner, 2},
        {"win against draw", {2, 1}, {1, 1}, Outcome::None, 0},
        {"draw against other draw", {0, 0}, {2, 2}, Outcome::Winner, 2},
        {"away wins", {0, 3}, {1, 2}, Outcome::Winner, 2},
        {"half prediction", {2, std::nullopt}, {2, 1}, Outcome::None, 0},
    };
    // No stored settings leaves the default table, so the points column above holds the defaults:
    // 4 for exact, 2 for the right winner.
    const auto pts = scoring::pts_from_settings({});
    for (const auto& c : cases) {
        EXPECT_EQ(scoring::match_outcome(c.pred, c.result), c.outcome) << c.name;
        EXPECT_EQ(scoring::match_points(c.pred, c.result, pts), c.points) << c.name;
    }
}

TEST(PointsTable, StoredWholeNumbersOverlayTheDefaults) {
    // Each value tries one parsing rule: spaces around a number and a single leading plus are
    // accepted, while a fraction, an empty text or a double sign keeps that key's default.
    const auto pts = scoring::pts_from_settings({{"exact_score", "abc"}, {"correct_winner", " 7 "}, {"r16", "+3"}, {"qf", "2.5"}, {"sf", ""}, {"group_1", "+-7"}});
    EXPECT_EQ(pts.at("exact_score"), 4);  // letters: default
    EXPECT_EQ(pts.at("correct_winner"), 7);
    EXPECT_EQ(pts.at("r16"), 3);
    EXPECT_EQ(pts.at("qf"), 21);
    EXPECT_EQ(pts.at("sf"), 34);
    EXPECT_EQ(pts.at("group_1"), 5);  // a sign after the sign: default, not -7
    // The six keys given replace entries that already exist, so the table keeps its size.
    EXPECT_EQ(pts.size(), 13u);

    TempDb tdb;
    storage::save_setting_val("final", "60");
    EXPECT_EQ(scoring::get_pts().at("final"), 60);
}

// A participant whose prediction of group A is [X, Y, Z, W] against the actual [X, Z, Y, W].
class GroupPositions : public ::testing::Test {
protected:
    // Members are initialised in the order they are declared, so the database must stay above pid,
    // whose initialiser already adds a participant.
    TempDb tdb;
    long long pid = add_participant("Anna", "anna@example.com");
    void SetUp() override {
        // Actual: Mexico 3 (wins 3), Tsjechie 2nd, Zuid-Korea 3rd, Zuid-Afrika 4th.
        // Predicted: Mexico, Zuid-Korea, Tsjechie, Zuid-Afrika.
        const int actual[6][2] = {{1, 0}, {0, 1}, {2, 0}, {1, 0}, {0, 1}, {0, 1}};
        // Differs from the actual scores in two places: index 1 has the other winner, which swaps
        // the second and third team, and index 5 has the right winner but 0-2 instead of 0-1.
        const int predicted[6][2] = {{1, 0}, {1, 0}, {2, 0}, {1, 0}, {0, 1}, {0, 2}};
        // Stops after five of the six results, so the group is still incomplete when a test
        // starts; the sixth waits in last_result.
        for (int i = 0; i < 5; ++i) set_result("A", i, actual[i][0], actual[i][1]);
        for (int i = 0; i < 6; ++i) set_pred(pid, "A", i, predicted[i][0], predicted[i][1]);
        last_result = {actual[5][0], actual[5][1]};
    }
    std::pair<int, int> last_result;
};

TEST_F(GroupPositions, CountOnlyOnceTheGroupIsCompleteAndPerPosition) {
    ASSERT_EQ(storage::get_group_results().at("A"), (Ranking{"Mexico", "Tsjechie", "Zuid-Korea", "Zuid-Afrika"}));
    ASSERT_EQ(storage::get_group_preds(pid).at("A"), (Ranking{"Mexico", "Zuid-Korea", "Tsjechie", "Zuid-Afrika"}));
    // Must be read before the sixth result is stored, since that result completes the group and
    // brings in the position points.
    const long long before = scoring::calc_score(pid);
    set_result("A", 5, last_result.first, last_result.second);
    const long long match_pts = 4 + 0 + 4 + 4 + 4 + 2;  // exact, wrong, exact, exact, exact, winner
    EXPECT_EQ(before, match_pts - 2);                      // five results: no position points yet
    // Mexico in first place gives 5 and Zuid-Afrika in fourth gives 2; the swapped middle two give
    // nothing. Together 18 + 5 + 2 = 25.
    EXPECT_EQ(scoring::calc_score(pid), match_pts + 5 + 2);
}

TEST(KnockoutPoints, RightWinnerCountsWhateverTheOpponentsAndBonusOnlyForALostFinal) {
    TempDb tdb;
    const long long a = add_participant("A", "a@x.nl"), b = add_participant("B", "b@x.nl"), c = add_participant("C", "c@x.nl");
    set_ko_result(89, "Nederland");
    // The winners of 101 and 102 are the finalists, and Brazilie wins 103, which leaves Spanje as
    // the losing finalist that the bonus is about.
    set_ko_result(101, "Spanje");
    set_ko_result(102, "Brazilie");
    set_ko_result(103, "Brazilie");
    set_ko_pred(a, 89, "Nederland");  // r16 13, whoever the opponent was in a's bracket
    set_ko_pred(a, 103, "Spanje");    // lost the final: bonus when on
    set_ko_pred(b, 103, "Brazilie");  // champion: final 55, never the bonus
    set_ko_pred(c, 103, "Duitsland");  // out earlier: neither
    EXPECT_EQ(scoring::calc_score(a), 13);
    EXPECT_EQ(scoring::calc_score(b), 55);
    storage::save_setting_val("bonus_finalist_enabled", "1");
    // No bonus amount is stored yet, so switching it on uses the default of 25.
    EXPECT_EQ(scoring::calc_score(a), 13 + 25);
    EXPECT_EQ(scoring::calc_score(b), 55);
    EXPECT_EQ(scoring::calc_score(c), 0);
    // A stored zero is a real value and does not fall back to 25, so only the 13 points for match
    // 89 remain.
    storage::save_setting_val("bonus_finalist_pts", "0");
    EXPECT_EQ(scoring::calc_score(a), 13);
}

TEST(Leaderboard, BeforeAnyResultEveryoneCanReachAllMatchAndBracketPoints) {
    TempDb tdb;
    const long long full = add_participant("Zoe", "z@x.nl"), none = add_participant("anna", "an@x.nl");
    add_participant("Wacht", "w@x.nl", /*approved=*/false);
    for (int mid : tournament::ko_match_ids()) set_ko_pred(full, mid, "Nederland");
    set_ko_pred(none, 73, "");  // a row without winner counts as done but adds nothing reachable
    const auto board = scoring::get_leaderboard();
    ASSERT_EQ(board.size(), 2u);
    EXPECT_EQ(board[0].name, "Zoe");  // capitals sort before small letters at equal scores
    // With no results, the 72 group matches count 72 * 4 = 288 for both participants, though
    // neither predicted one. The other 439 come from the 31 bracket picks; naming the same team
    // everywhere does not lower them.
    EXPECT_EQ(board[0].max_possible, 727);
    EXPECT_EQ(board[0].ko_done, 31);
    EXPECT_EQ(board[1].max_possible, 288);
    EXPECT_EQ(board[1].ko_done, 1);
    // Both have score 0, yet the second gets rank 2: equal scores do not share a rank.
    EXPECT_EQ(board[1].rank, 2);
}

TEST(Leaderboard, EqualScoresAreDecidedByExactScoresThenByName) {
    TempDb tdb;
    const long long bram = add_participant("Bram", "b@x.nl"), anna = add_participant("Anna", "a@x.nl"),
                    cees = add_participant("Cees", "c@x.nl");
    set_result("A", 0, 2, 1);
    set_result("A", 1, 1, 1);
    set_result("A", 2, 0, 3);
    set_pred(bram, "A", 0, 2, 1);  // 4 points from one exact score
    set_pred(anna, "A", 0, 1, 0);  // 4 points from two right outcomes
    set_pred(anna, "A", 1, 0, 0);
    set_pred(cees, "A", 0, 2, 1);  // 4, one exact, sorts after Bram by name
    // Anna's name sorts first, but she has no exact score, so she ends below the two who have one;
    // the name only decides between Bram and Cees.
    const auto board = scoring::get_leaderboard();
    ASSERT_EQ(board.size(), 3u);
    EXPECT_EQ(board[0].name, "Bram");
    EXPECT_EQ(board[1].name, "Cees");
    EXPECT_EQ(board[2].name, "Anna");
    for (const auto& e : board) EXPECT_EQ(e.score, 4);
    EXPECT_EQ(board[2].rank, 3);
    // Three of the 72 group matches are played, so 69 can still give 4 each. Bram's missing
    // predictions for the other two played matches can no longer earn anything.
    EXPECT_EQ(board[0].max_possible, 4 + 69 * 4);
}

// The set-based leaderboard must give every participant exactly what the per-participant rule gives.
TEST(Leaderboard, AgreesWithCalcScoreOnARandomPool) {
    TempDb tdb;
    // A fixed seed gives the same number sequence on every run, so a failure can be repeated.
    // Adding or removing a draw changes everything drawn after it.
    std::mt19937 rng(7);
    auto goals = [&] { return int(rng() % 4); };
    // About one match in five stays without a result, so complete and incomplete groups can both
    // occur and the position rule is tried both ways.
    for (const auto& grp : tournament::group_letters())
        for (int i = 0; i < 6; ++i)
            if (rng() % 5) set_result(grp, i, goals(), goals(), /*rerank=*/false);
    {
        // The results above were stored without ranking, so the rankings are brought up to date
        // once here, before any score is computed. The block ends the life of the database handle.
        auto db = storage::get_db();
        storage::rerank_group_results(db);
    }
    const auto& ids = tournament::ko_match_ids();
    const std::vector<std::string> teams{"Nederland", "Spanje", "Brazilie", "Japan"};
    // Ids are drawn with repetition, so at most 20 of the 31 matches get a winner and at least 11
    // stay undecided.
    for (int k = 0; k < 20; ++k) set_ko_result(ids[rng() % ids.size()], teams[rng() % teams.size()]);
    storage::save_setting_val("bonus_finalist_enabled", "1");
    std::vector<long long> pids;
    for (int p = 0; p < 12; ++p) {
        // The last of the twelve is not approved, which is why the board below has eleven entries.
        const long long pid = add_participant("P" + std::to_string(p), "p" + std::to_string(p) + "@x.nl", p != 11);
        pids.push_back(pid);
        for (const auto& grp : tournament::group_letters())
            for (int i = 0; i < 6; ++i)
                if (rng() % 4) set_pred(pid, grp, i, goals(), goals(), /*rerank=*/false);
        {
            auto db = storage::get_db();
            storage::rerank_group_preds(db, pid);
        }
        // Leaves out about a third of the picks, and about one in five of those stored has an
        // empty winner, so missing and empty picks are both covered.
        for (int mid : ids)
            if (rng() % 3) set_ko_pred(pid, mid, rng() % 5 ? teams[rng() % teams.size()] : "");
    }
    const auto board = scoring::get_leaderboard();
    ASSERT_EQ(board.size(), 11u);
    for (const auto& e : board) EXPECT_EQ(e.score, scoring::calc_score(e.id)) << e.name;
    // Only a falling or equal order is required, because random participants may tie.
    for (size_t i = 1; i < board.size(); ++i) EXPECT_GE(board[i - 1].score, board[i].score);
}

TEST(Prizes, PotCountsEveryApprovedParticipantAndHalvesGoToTheEvenNeighbour) {
    TempDb tdb;
    // Thirteen entries of 10 make a pot of 130, whose shares end in halves and so show the
    // rounding.
    for (int i = 0; i < 13; ++i) {
        const long long pid = add_participant("P" + std::to_string(i), "p" + std::to_string(i) + "@x.nl");
        if (i < 5) kp::testing::exec("UPDATE participants SET paid = 1 WHERE id = " + std::to_string(pid));
    }
    add_participant("Wacht", "w@x.nl", false);
    const auto p = scoring::get_prizes();
    EXPECT_EQ(p.n_total, 13);
    EXPECT_EQ(p.n_paid, 5);
    // Counts all 13 approved participants, not just the 5 who paid, which would give 50.
    EXPECT_EQ(p.pot, 130);
    EXPECT_EQ(p.prijs_1e, 58);  // 58.5
    EXPECT_EQ(p.prijs_2e, 32);  // 32.5
    EXPECT_EQ(p.prijs_3e, 20);  // 19.5
    EXPECT_EQ(p.prijs_schutter, 13);
    // The rounded prizes add up to 58 + 32 + 20 + 13 + 6 = 129, so their sum need not equal the
    // pot.
    EXPECT_EQ(p.prijs_troost, 6);  // 6.5

    // Empty texts are treated differently per setting: the stake returns to 10, while an empty
    // percentage counts as 0.
    storage::save_setting_val("inleg", "");
    storage::save_setting_val("pct_2e", "");
    const auto q = scoring::get_prizes();
    EXPECT_EQ(q.inleg, 10);
    EXPECT_EQ(q.prijs_2e, 0);
}

TEST(Prizes, EmptyPoolHasNothingToShare) {
    TempDb tdb;
    const auto p = scoring::get_prizes();
    EXPECT_EQ(p.pot, 0);
    EXPECT_EQ(p.prijs_1e + p.prijs_2e + p.prijs_3e + p.prijs_schutter + p.prijs_troost, 0);
    EXPECT_TRUE(scoring::get_leaderboard().empty());
    EXPECT_TRUE(scoring::get_exact_scores_ranking().empty());
}

TEST(ExactScores, CountOnlyExactGroupScoresOfApprovedParticipants) {
    TempDb tdb;
    const long long a = add_participant("Anna", "a@x.nl"), b = add_participant("Bram", "b@x.nl");
    // Has one exact score, so would take second place from Anna if unapproved participants were
    // counted.
    const long long w = add_participant("Wacht", "w@x.nl", false);
    set_result("B", 0, 1, 0);
    set_result("B", 1, 2, 2);
    set_pred(b, "B", 0, 1, 0);
    set_pred(b, "B", 1, 2, 2);
    set_pred(a, "B", 0, 2, 0);
    set_pred(w, "B", 0, 1, 0);
    const auto r = scoring::get_exact_scores_ranking();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].name, "Bram");
    EXPECT_EQ(r[0].exact, 2);
    // Anna's 2-0 against 1-0 has the right winner but is not exact; she is still listed, with 0.
    EXPECT_EQ(r[1].exact, 0);
    EXPECT_EQ(r[1].rank, 2);
}

}  // namespace
