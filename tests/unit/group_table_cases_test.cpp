// The group rule against the table of cases that the browser's live table is checked against too.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "tournament/standings.hpp"
#include "tournament/tournament.hpp"

namespace {

using nlohmann::json;
using namespace kp;
using namespace kp::tournament;

// Reads ranking cases from a JSON fixture and checks that the server puts the teams in the listed
// order. scores_of turns each case's score list into match scores, which go to calc_standings when
// the case names a group, or to rank_group with its own four teams and the pairings shared by the
// fixture.
json fixture() {
    std::ifstream in(std::string(KOPBALPOT_SOURCE_DIR) + "/tests/fixtures/group_tables.json");
    return json::parse(in);
}

GroupScores scores_of(const json& list) {
    GroupScores out;
    for (int idx = 0; idx < static_cast<int>(list.size()); ++idx) {
        const json& s = list[static_cast<size_t>(idx)];
        // A null match gets no entry, but its index is still used up: [null, [2, 1]] stores one
        // score, under key 1.
        if (s.is_null()) continue;
        Score score;
        // Each side is set on its own, so a half-filled score such as [2, null] keeps its home
        // goals and leaves away unset.
        if (!s[0].is_null()) score.home = s[0].get<int>();
        if (!s[1].is_null()) score.away = s[1].get<int>();
        out[idx] = score;
    }
    return out;
}

TEST(GroupTableCases, ServerRanksEveryCaseAsTheTableSays) {
    const json data = fixture();
    // With an empty list the loop would check nothing and the test would pass.
    ASSERT_FALSE(data["cases"].empty());
    for (const json& c : data["cases"]) {
        SCOPED_TRACE(c["name"].get<std::string>());
        const GroupScores scores = scores_of(c["scores"]);
        Ranking got;
        if (c.contains("group")) {
            got = calc_standings(c["group"].get<std::string>(), scores);
        } else {
            std::array<std::string, 4> teams;
            for (size_t i = 0; i < teams.size(); ++i) teams[i] = c["teams"][i].get<std::string>();
            std::array<Pair, 6> matches;
            for (size_t i = 0; i < matches.size(); ++i) {
                const json& p = data["pairings"][i];
                // A pairing holds two positions in the team list: [0, 1] is the first team at home
                // to the second.
                matches[i] = Pair{teams[p[0].get<size_t>()], teams[p[1].get<size_t>()]};
            }
            for (const auto& row : rank_group(teams, matches, scores)) got.push_back(row.team);
        }
        EXPECT_EQ(got, c["order"].get<Ranking>());
    }
}

}  // namespace
