// The fixed tournament tables, checked against independent facts about the
// 2026 World Cup format rather than against a second copy of the tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "tournament/tournament.hpp"

namespace {

using namespace kp;
using namespace kp::tournament;

// Checks the tables for groups, group matches, schedule, bracket and feed names by counts,
// uniqueness and agreement between tables. Group data hangs on a group letter plus a match index 0
// to 5, and the knock-out matches on ids 73 to 103. Canonical and display spellings are tied
// together by their position in the group. The letters below are a separate list, so loops over
// them also reveal a group that is absent from a table. The tests only read the tables and can run
// in any order.
const std::vector<std::string> kLetters = {"A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L"};

// Replaces the accented Latin letters (precomposed UTF-8) by their base letter.
std::string strip_diacritics(const std::string& s) {
    // Each entry is a two-byte sequence starting with 0xC3, a lead byte, so a match cannot begin
    // halfway through a character. Accented capitals are not listed; they would pass through
    // unchanged and make the comparison with the canonical name fail.
    static const std::vector<std::pair<std::string, std::string>> table = {
        {"\xC3\xA0", "a"}, {"\xC3\xA1", "a"}, {"\xC3\xA2", "a"}, {"\xC3\xA4", "a"}, {"\xC3\xA7", "c"},
        {"\xC3\xA8", "e"}, {"\xC3\xA9", "e"}, {"\xC3\xAA", "e"}, {"\xC3\xAB", "e"}, {"\xC3\xAC", "i"},
        {"\xC3\xAD", "i"}, {"\xC3\xAE", "i"}, {"\xC3\xAF", "i"}, {"\xC3\xB2", "o"}, {"\xC3\xB3", "o"},
        {"\xC3\xB4", "o"}, {"\xC3\xB6", "o"}, {"\xC3\xB9", "u"}, {"\xC3\xBA", "u"}, {"\xC3\xBB", "u"},
        {"\xC3\xBC", "u"},
    };
    std::string out;
    for (size_t i = 0; i < s.size();) {
        bool replaced = false;
        for (const auto& [from, to] : table) {
            if (s.compare(i, from.size(), from) == 0) {
                out += to;
                i += from.size();
                replaced = true;
                break;
            }
        }
        // Bytes without an entry are copied one at a time. "Ha\xC3\xAFti" thus goes from six bytes
        // to the five of "Haiti".
        if (!replaced) out += s[i++];
    }
    return out;
}

bool is_ascii(const std::string& s) {
    // The cast matters where char is signed: 0xC3 would be negative there and count as below 0x80.
    // An empty string passes, which is why the team test checks for emptiness separately.
    return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::set<std::string> all_canonical() {
    // A set swallows duplicates, so its size reaches 12 × 4 = 48 only when no team is listed
    // twice.
    std::set<std::string> out;
    for (const auto& [g, teams] : GROUPS) out.insert(teams.begin(), teams.end());
    return out;
}

bool is_digits(const std::string& s) {
    // std::all_of is true for an empty range, hence the emptiness check in front.
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// ---- Groups ----

TEST(TournamentGroups, TwelveGroupsLettersAToL) {
    EXPECT_EQ(group_letters(), kLetters);
    ASSERT_EQ(GROUPS.size(), 12u);
    ASSERT_EQ(GROUPS_D.size(), 12u);
    // The keys are collected in iteration order, so the comparison fixes the order in which the
    // groups are walked as well as their names.
    std::vector<std::string> keys, keys_d;
    for (const auto& [g, t] : GROUPS) keys.push_back(g);
    for (const auto& [g, t] : GROUPS_D) keys_d.push_back(g);
    EXPECT_EQ(keys, kLetters);
    EXPECT_EQ(keys_d, kLetters);
    EXPECT_EQ(NUM_GROUPS, 12);
}

TEST(TournamentGroups, FortyEightDistinctTeamsInBothSpellings) {
    EXPECT_EQ(all_canonical().size(), 48u);
    std::set<std::string> display;
    for (const auto& [g, teams] : GROUPS_D) display.insert(teams.begin(), teams.end());
    EXPECT_EQ(display.size(), 48u);
    for (const auto& name : all_canonical()) {
        EXPECT_FALSE(name.empty());
        EXPECT_TRUE(is_ascii(name)) << name;
    }
}

TEST(TournamentGroups, HostsHeadTheirGroups) {
    // The first place in a group doubles as draw position 1. SixteenHostCities relies on this when
    // it reads index 0 as the host.
    EXPECT_EQ(GROUPS.at("A")[0], "Mexico");
    EXPECT_EQ(GROUPS.at("B")[0], "Canada");
    EXPECT_EQ(GROUPS.at("D")[0], "Verenigde Staten");
}

TEST(TournamentGroups, DisplayNamesDifferOnlyByDiacriticsForThirteenTeams) {
    int differing = 0;
    for (const auto& g : kLetters) {
        for (size_t i = 0; i < 4; ++i) {
            const std::string& c = GROUPS.at(g)[i];
            const std::string& d = GROUPS_D.at(g)[i];
            SCOPED_TRACE(g + " " + c);
            // Both spellings must sit at the same index, and removing accents must give the
            // canonical name exactly; a different hyphen or word would fail here.
            EXPECT_EQ(strip_diacritics(d), c);
            if (c != d) {
                ++differing;
                EXPECT_FALSE(is_ascii(d));
            }
        }
    }
    EXPECT_EQ(differing, 13);
}

TEST(TournamentGroups, GroupCSpellings) {
    const std::array<std::string, 4> display = {"Brazili\xC3\xAB", "Marokko", "Ha\xC3\xAFti", "Schotland"};
    const std::array<std::string, 4> canonical = {"Brazilie", "Marokko", "Haiti", "Schotland"};
    EXPECT_EQ(GROUPS_D.at("C"), display);
    EXPECT_EQ(GROUPS.at("C"), canonical);
}

TEST(TournamentGroups, GroupIndex) {
    // The whole text must be one capital from A to L. "@" is the character just before "A" and "M"
    // the one just after "L", so both edges of the range are tested.
    const std::vector<std::pair<std::string, std::optional<int>>> cases = {
        {"A", 0}, {"B", 1}, {"F", 5}, {"L", 11}, {"M", std::nullopt}, {"a", std::nullopt},
        {"", std::nullopt}, {"AB", std::nullopt}, {"@", std::nullopt},
    };
    for (const auto& [in, want] : cases) EXPECT_EQ(group_index(in), want) << "'" << in << "'";
    for (size_t i = 0; i < kLetters.size(); ++i) EXPECT_EQ(group_index(kLetters[i]), static_cast<int>(i));
}

// ---- Group matches ----

TEST(TournamentMatches, EveryPairOfAGroupMeetsExactlyOnce) {
    ASSERT_EQ(GROUP_MATCHES.size(), 12u);
    int total = 0;
    for (const auto& g : kLetters) {
        SCOPED_TRACE(g);
        const auto& teams = GROUPS.at(g);
        const std::set<std::string> in_group(teams.begin(), teams.end());
        // The inner set has no order, so a return match with the sides swapped collapses into the
        // same pair. Four teams give 4 × 3 / 2 = 6 pairs.
        std::set<std::set<std::string>> pairs;
        for (const Pair& p : GROUP_MATCHES.at(g)) {
            EXPECT_TRUE(in_group.count(p.home)) << p.home;
            EXPECT_TRUE(in_group.count(p.away)) << p.away;
            EXPECT_NE(p.home, p.away);
            pairs.insert({p.home, p.away});
            ++total;
        }
        EXPECT_EQ(pairs.size(), 6u);
    }
    // The total counts rows instead of pairs, so a repeated match that the set swallowed still
    // shows up.
    EXPECT_EQ(total, NUM_GROUP_MATCHES);
}

TEST(TournamentMatches, EachMatchdayPairCoversAllFourTeams) {
    // Indices (0,1), (2,3) and (4,5) are the three match days: every team plays once in each.
    for (const auto& g : kLetters) {
        const auto& m = GROUP_MATCHES.at(g);
        for (size_t day = 0; day < 3; ++day) {
            // A team listed twice on one match day would leave three names or fewer in the set.
            const std::set<std::string> teams = {m[2 * day].home, m[2 * day].away, m[2 * day + 1].home,
                                                 m[2 * day + 1].away};
            EXPECT_EQ(teams.size(), 4u) << g << " day " << day;
        }
    }
}

TEST(TournamentMatches, DrawPositionPatternWithOrientation) {
    // The FIFA group schedule by draw position: match day 1 is 1 v 2 and 3 v 4, match day 2
    // 4 v 2 and 1 v 3, match day 3 4 v 1 and 2 v 3 (first named is the home side).
    const std::array<std::set<std::pair<int, int>>, 3> days = {{
        {{1, 2}, {3, 4}},
        {{4, 2}, {1, 3}},
        {{4, 1}, {2, 3}},
    }};
    for (const auto& g : kLetters) {
        const auto& teams = GROUPS.at(g);
        auto pos = [&](const std::string& name) {
            // Turns a name into its draw position, counted from 1. An unknown name gives 5, which
            // occurs in no expected pair, so it fails the comparison.
            return static_cast<int>(std::find(teams.begin(), teams.end(), name) - teams.begin()) + 1;
        };
        const auto& m = GROUP_MATCHES.at(g);
        EXPECT_EQ(pos(m[0].home), 1) << g;  // the opening match of a group is 1 v 2
        EXPECT_EQ(pos(m[0].away), 2) << g;
        for (size_t day = 0; day < 3; ++day) {
            // The order of the two matches within a match day is left free, while home and away
            // are fixed because the pairs are ordered. Only the opening match has its index
            // pinned, by the two checks above.
            const std::set<std::pair<int, int>> got = {{pos(m[2 * day].home), pos(m[2 * day].away)},
                                                       {pos(m[2 * day + 1].home), pos(m[2 * day + 1].away)}};
            EXPECT_EQ(got, days[day]) << g << " day " << day + 1;
        }
    }
}

TEST(TournamentMatches, HomeTeamsPlayAtMostTwoHomeMatches) {
    // With six matches among four teams, a balanced table gives each team one to two home games.
    for (const auto& g : kLetters) {
        // A team without a home match has no entry, so this checks the upper bound alone. In the
        // draw pattern the home sides are positions 1, 3, 4, 1, 4 and 2: two matches each for 1
        // and 4, one each for 2 and 3.
        std::map<std::string, int> home;
        for (const Pair& p : GROUP_MATCHES.at(g)) ++home[p.home];
        for (const auto& [t, n] : home) EXPECT_LE(n, 2) << g << " " << t;
    }
}

TEST(TournamentMatches, DisplayMatchesAreTheSamePairsInDisplaySpelling) {
    ASSERT_EQ(GROUP_MATCHES_D.size(), 12u);
    for (const auto& g : kLetters) {
        const auto& c = GROUPS.at(g);
        const auto& d = GROUPS_D.at(g);
        // Translates through the index within the group, the one link between the two spellings.
        auto to_display = [&](const std::string& name) {
            for (size_t i = 0; i < 4; ++i)
                if (c[i] == name) return d[i];
            // The fallback makes an unknown name fail the comparison. It is wrapped in std::string
            // because both returns of the lambda must deduce the same type.
            return std::string("?");
        };
        for (size_t i = 0; i < 6; ++i) {
            SCOPED_TRACE(g + std::to_string(i));
            EXPECT_EQ(GROUP_MATCHES_D.at(g)[i].home, to_display(GROUP_MATCHES.at(g)[i].home));
            EXPECT_EQ(GROUP_MATCHES_D.at(g)[i].away, to_display(GROUP_MATCHES.at(g)[i].away));
        }
    }
    EXPECT_EQ(GROUP_MATCHES_D.at("C")[0].home, "Brazili\xC3\xAB");
    EXPECT_EQ(GROUP_MATCHES_D.at("C")[1].home, "Ha\xC3\xAFti");
}

TEST(TournamentMatches, MatchLookup) {
    ASSERT_EQ(MATCH_LOOKUP.size(), 72u);
    const auto it = MATCH_LOOKUP.find({"Mexico", "Zuid-Afrika"});
    // A fatal check, because dereferencing the end iterator below would be undefined.
    ASSERT_NE(it, MATCH_LOOKUP.end());
    EXPECT_EQ(it->second, std::make_pair(std::string("A"), 0));
    EXPECT_EQ(MATCH_LOOKUP.count({"Zuid-Afrika", "Mexico"}), 0u);
    // The key is (home, away) and the value (group, index). Since both sides must equal the match
    // at that index, two different keys cannot point at the same match.
    for (const auto& [key, val] : MATCH_LOOKUP) {
        const Pair& p = GROUP_MATCHES.at(val.first).at(static_cast<size_t>(val.second));
        EXPECT_EQ(key.first, p.home);
        EXPECT_EQ(key.second, p.away);
        // A reversed key must be absent: the lookup tells home from away, and a caller holding the
        // teams the other way round finds nothing.
        EXPECT_EQ(MATCH_LOOKUP.count({key.second, key.first}), 0u);
    }
}

// ---- Schedule ----

TEST(TournamentSchedule, MetaHasEveryGroupMatchWithWellFormedFields) {
    ASSERT_EQ(SCHEDULE_META.size(), 72u);
    for (const auto& g : kLetters) {
        for (int i = 0; i < 6; ++i) {
            SCOPED_TRACE(g + std::to_string(i));
            const auto it = SCHEDULE_META.find({g, i});
            ASSERT_NE(it, SCHEDULE_META.end());
            const MatchMeta& m = it->second;
            // The fixed widths, ten for the date and five for the time, are what lets later tests
            // compare dates and times as plain strings and still get chronological order. The
            // fatal size checks also protect the substr and index calls that follow.
            ASSERT_EQ(m.date.size(), 10u);
            EXPECT_EQ(m.date.substr(0, 8), "2026-06-");
            ASSERT_EQ(m.time.size(), 5u);
            EXPECT_EQ(m.time[2], ':');
            EXPECT_TRUE(is_digits(m.time.substr(0, 2)) && is_digits(m.time.substr(3, 2)));
            EXPECT_LT(std::stoi(m.time.substr(0, 2)), 24);
            EXPECT_LT(std::stoi(m.time.substr(3, 2)), 60);
            EXPECT_FALSE(m.venue.empty());
        }
    }
}

TEST(TournamentSchedule, SixteenHostCities) {
    const std::set<std::string> mexico = {"Mexico-Stad", "Guadalajara", "Monterrey"};
    const std::set<std::string> canada = {"Toronto", "Vancouver"};
    const std::set<std::string> usa = {"Atlanta",     "Boston",       "Dallas",        "Houston",
                                       "Kansas City", "Los Angeles",  "Miami",         "New York/NJ",
                                       "Philadelphia", "San Francisco", "Seattle"};
    std::set<std::string> all = mexico;
    all.insert(canada.begin(), canada.end());
    all.insert(usa.begin(), usa.end());
    // 3 + 2 + 11 cities; a name occurring in two of the lists would lower the count.
    ASSERT_EQ(all.size(), 16u);
    std::set<std::string> used;
    for (const auto& [k, m] : SCHEDULE_META) used.insert(m.venue);
    // Set equality works both ways: a misspelt venue fails, and so does a host city without a
    // group match.
    EXPECT_EQ(used, all);
    // The three hosts play all their group matches at home.
    const std::vector<std::pair<std::string, const std::set<std::string>*>> hosts = {
        {"A", &mexico}, {"B", &canada}, {"D", &usa}};
    for (const auto& [g, cities] : hosts) {
        const std::string host = GROUPS.at(g)[0];
        int n = 0;
        for (int i = 0; i < 6; ++i) {
            const Pair& p = GROUP_MATCHES.at(g)[static_cast<size_t>(i)];
            if (p.home != host && p.away != host) continue;
            ++n;
            EXPECT_TRUE(cities->count(SCHEDULE_META.at({g, i}).venue)) << g << i;
        }
        // A team meets three opponents, so three matches must have been checked. This also catches
        // a loop that skipped everything because the host's name matched nothing.
        EXPECT_EQ(n, 3) << g;
    }
}

TEST(TournamentSchedule, EighteenDatesWithOneToSixMatches) {
    std::map<std::string, int> per_date;
    for (const auto& [k, m] : SCHEDULE_META) ++per_date[m.date];
    ASSERT_EQ(per_date.size(), 18u);
    // The map walks its dates in ascending order, and 18 entries counted up from 11 end at 28, so
    // the group stage has no day without a match. These days have two digits, so the number needs
    // no padding.
    int day = 11;
    for (const auto& [date, n] : per_date) {
        EXPECT_EQ(date, "2026-06-" + std::to_string(day++));
        EXPECT_GE(n, 1) << date;
        EXPECT_LE(n, 6) << date;
    }
    EXPECT_EQ(per_date.begin()->first, WC_START);
    EXPECT_EQ(per_date.rbegin()->first, WC_GRP_END);
}

TEST(TournamentSchedule, LastTwoMatchesOfEveryGroupKickOffTogether) {
    for (const auto& g : kLetters) {
        // Indices 4 and 5 are the third match day. A shared kick-off requires two different
        // venues.
        const MatchMeta& a = SCHEDULE_META.at({g, 4});
        const MatchMeta& b = SCHEDULE_META.at({g, 5});
        EXPECT_EQ(a.date, b.date) << g;
        EXPECT_EQ(a.time, b.time) << g;
        EXPECT_NE(a.venue, b.venue) << g;
    }
}

TEST(TournamentSchedule, OnlyTheLastTwoMatchesOfAGroupShareAKickOff) {
    std::map<std::string, std::vector<std::pair<std::string, int>>> by_kickoff;
    std::set<std::pair<std::string, std::string>> venue_dates;
    for (const auto& [k, m] : SCHEDULE_META) {
        // Each list keeps the order in which SCHEDULE_META is walked. The checks on index 4 and
        // then 5 below therefore also need that walk to give the lower index first.
        by_kickoff[m.date + " " + m.time].push_back(k);
        // insert reports false when the date and venue are already there, so a venue hosts at most
        // one match per date.
        EXPECT_TRUE(venue_dates.insert({m.date, m.venue}).second) << m.venue << " twice on " << m.date;
    }
    for (const auto& [when, ms] : by_kickoff) {
        if (ms.size() == 1) continue;
        ASSERT_EQ(ms.size(), 2u) << when;
        EXPECT_EQ(ms[0].first, ms[1].first) << when;
        EXPECT_EQ(ms[0].second, 4) << when;
        EXPECT_EQ(ms[1].second, 5) << when;
    }
}

TEST(TournamentSchedule, GroupMatchesAreInKickOffOrder) {
    for (const auto& g : kLetters) {
        for (int i = 1; i < 6; ++i) {
            const MatchMeta& p = SCHEDULE_META.at({g, i - 1});
            const MatchMeta& c = SCHEDULE_META.at({g, i});
            // Joined strings such as "2026-06-1121:00" sort by time because both parts have a
            // fixed width. Equality is allowed since matches 4 and 5 start together.
            EXPECT_LE(p.date + p.time, c.date + c.time) << g << i;
        }
        // Match day 2 starts after match day 1 has been played, and day 3 after day 2.
        EXPECT_LT(SCHEDULE_META.at({g, 1}).date, SCHEDULE_META.at({g, 2}).date) << g;
        // Comparing the dates alone is stricter than comparing kick-offs: the next match day may
        // not start later on the same date.
        EXPECT_LT(SCHEDULE_META.at({g, 3}).date, SCHEDULE_META.at({g, 4}).date) << g;
    }
}

TEST(TournamentSchedule, NoTeamPlaysTwiceOnOneDate) {
    std::set<std::pair<std::string, std::string>> seen;  // (date, team)
    for (const auto& [k, m] : SCHEDULE_META) {
        const Pair& p = GROUP_MATCHES.at(k.first).at(static_cast<size_t>(k.second));
        // Both sides go into one set, so a team is caught whether it plays at home or away the
        // second time.
        EXPECT_TRUE(seen.insert({m.date, p.home}).second) << m.date << " " << p.home;
        EXPECT_TRUE(seen.insert({m.date, p.away}).second) << m.date << " " << p.away;
    }
}

TEST(TournamentSchedule, OpeningMatchAndDeadlines) {
    const MatchMeta& open = SCHEDULE_META.at({"A", 0});
    // The schedule stores no seconds, so they are added to match the constant: "2026-06-11" and
    // "21:00" become "2026-06-11T21:00:00", one hour after the deadline.
    EXPECT_EQ(open.date + "T" + open.time + ":00", FIRST_KICKOFF);
    // EXPECT_STREQ compares the characters; EXPECT_EQ on two C strings would compare their
    // addresses.
    EXPECT_STREQ(WC_START, "2026-06-11");
    EXPECT_STREQ(WC_GRP_END, "2026-06-28");
    EXPECT_STREQ(WC_KO_END, "2026-07-19");
    EXPECT_STREQ(DEADLINE, "2026-06-11T20:00:00");
    // The last group matches start at 04:00 on 28 June, sixteen hours before this deadline.
    EXPECT_STREQ(KO_DEADLINE, "2026-06-28T20:00:00");
    // Every group match kicks off after the group-stage deadline.
    for (const auto& [k, m] : SCHEDULE_META) EXPECT_GT(m.date + "T" + m.time + ":00", std::string(DEADLINE));
}

TEST(TournamentSchedule, ByDate) {
    const auto days = schedule_by_date();
    ASSERT_EQ(days.size(), 18u);
    size_t total = 0;
    std::set<std::pair<std::string, int>> seen;
    for (size_t i = 0; i < days.size(); ++i) {
        const auto& [date, matches] = days[i];
        if (i > 0) {
            // Strictly ascending dates also rule out a date split over two entries.
            EXPECT_LT(days[i - 1].first, date);
        }
        EXPECT_GE(matches.size(), 1u);
        EXPECT_LE(matches.size(), 6u);
        for (size_t j = 0; j < matches.size(); ++j) {
            const ScheduledMatch& m = matches[j];
            // Group and index lead back to the source tables, so the flattened row is checked
            // field by field against what it was built from.
            EXPECT_EQ(SCHEDULE_META.at({m.grp, m.idx}).date, date);
            EXPECT_EQ(SCHEDULE_META.at({m.grp, m.idx}).time, m.time);
            EXPECT_EQ(SCHEDULE_META.at({m.grp, m.idx}).venue, m.venue);
            EXPECT_EQ(GROUP_MATCHES_D.at(m.grp)[static_cast<size_t>(m.idx)].home, m.home_d);
            EXPECT_EQ(GROUP_MATCHES_D.at(m.grp)[static_cast<size_t>(m.idx)].away, m.away_d);
            if (j > 0) {
                const ScheduledMatch& p = matches[j - 1];
                EXPECT_LE(p.time, m.time);
                if (p.time == m.time) {
                    // Matches with the same kick-off are ordered by group and then index, which
                    // keeps the order within a day fully determined.
                    EXPECT_LT(std::make_pair(p.grp, p.idx), std::make_pair(m.grp, m.idx));
                }
            }
            seen.insert({m.grp, m.idx});
            ++total;
        }
    }
    EXPECT_EQ(total, 72u);
    // The total counts rows and the set counts distinct matches; both at 72 means no match is
    // repeated.
    EXPECT_EQ(seen.size(), 72u);

    EXPECT_EQ(days.front().first, "2026-06-11");
    ASSERT_EQ(days.front().second.size(), 1u);
    const ScheduledMatch& open = days.front().second[0];
    EXPECT_EQ(open.grp, "A");
    EXPECT_EQ(open.idx, 0);
    EXPECT_EQ(open.home_d, "Mexico");
    EXPECT_EQ(open.away_d, "Zuid-Afrika");
    EXPECT_EQ(open.time, "21:00");

    EXPECT_EQ(days.back().first, "2026-06-28");
    const auto& last = days.back().second;
    ASSERT_EQ(last.size(), 4u);
    const std::vector<std::tuple<std::string, int, std::string>> want = {
        {"K", 4, "01:30"}, {"K", 5, "01:30"}, {"J", 4, "04:00"}, {"J", 5, "04:00"}};
    // Group K stands before J because its 01:30 comes before 04:00: time decides first, the letter
    // only on a tie. The size check above keeps the indexing in range.
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(last[i].grp, std::get<0>(want[i]));
        EXPECT_EQ(last[i].idx, std::get<1>(want[i]));
        EXPECT_EQ(last[i].time, std::get<2>(want[i]));
    }
}

TEST(TournamentSchedule, ByDateUsesDisplayNames) {
    bool found = false;
    for (const auto& [date, matches] : schedule_by_date())
        for (const auto& m : matches)
            if (m.grp == "C" && m.idx == 0) {
                EXPECT_EQ(m.home_d, "Brazili\xC3\xAB");
                EXPECT_EQ(m.away_d, "Marokko");
                found = true;
            }
    // Without the flag the test would pass unnoticed if the match were absent from the result.
    EXPECT_TRUE(found);
}

// ---- Knock-out bracket ----

struct ParsedSrc {
    bool grp = false;
    std::string letters;  // one letter for grp:, the listed letters for best3:
    // Stays 0 for a "best3:" code, which names several groups and no position.
    int pos = 0;
};

// Splits a source code by fixed offsets: "grp:A:1" gives letter A and position 1, while
// "best3:ABCDF" gives the five letters. A malformed code is recorded as a failure of the test that
// called it.
ParsedSrc parse_src(const std::string& code) {
    ParsedSrc p;
    if (code.rfind("grp:", 0) == 0) {
        p.grp = true;
        EXPECT_EQ(code.size(), 7u) << code;
        EXPECT_EQ(code[5], ':') << code;
        p.letters = code.substr(4, 1);
        p.pos = code[6] - '0';
    } else {
        EXPECT_EQ(code.rfind("best3:", 0), 0u) << code;
        p.letters = code.substr(6);
    }
    return p;
}

// The expected slot label for a source code.
std::string label_for(const std::string& code) {
    const ParsedSrc p = parse_src(code);
    // "grp:A:1" becomes "Winnaar Groep A" and "grp:A:2" becomes "Nr.2 Groep A". A "best3:ABCDF"
    // code falls through to the loop and becomes "Nr.3 A/B/C/D/F".
    if (p.grp) return (p.pos == 1 ? "Winnaar Groep " : "Nr." + std::to_string(p.pos) + " Groep ") + p.letters;
    std::string label = "Nr.3 ";
    for (size_t i = 0; i < p.letters.size(); ++i) {
        if (i) label += "/";
        label += p.letters[i];
    }
    return label;
}

TEST(TournamentBracket, RoundOf32IdsAndLabels) {
    for (size_t i = 0; i < R32.size(); ++i) {
        const R32Match& m = R32[i];
        EXPECT_EQ(m.id, 73 + static_cast<int>(i));
        EXPECT_EQ(m.label1, label_for(m.src1)) << m.id;
        EXPECT_EQ(m.label2, label_for(m.src2)) << m.id;
        // Compares addresses, so the lookup must return a pointer to the entry in R32 itself and
        // not to a copy.
        EXPECT_EQ(r32_match(m.id), &m);
    }
    // The ids on both sides of 73 to 88, and the final, give a null pointer, so a caller must test
    // the result before using it.
    EXPECT_EQ(r32_match(72), nullptr);
    EXPECT_EQ(r32_match(89), nullptr);
    EXPECT_EQ(r32_match(103), nullptr);
}

TEST(TournamentBracket, RoundOf32Sources) {
    std::map<std::string, int> grp_slots;  // "A1" -> count
    std::set<char> best3_letters;
    std::vector<int> best3_ids;
    std::vector<Best3Slot> from_codes;
    for (const R32Match& m : R32) {
        const ParsedSrc s1 = parse_src(m.src1);
        const ParsedSrc s2 = parse_src(m.src2);
        ASSERT_TRUE(s1.grp) << m.id;  // "best3:" only ever in the second slot
        EXPECT_TRUE(s1.pos == 1 || s1.pos == 2) << m.id;
        ++grp_slots[s1.letters + std::to_string(s1.pos)];
        if (s2.grp) {
            EXPECT_TRUE(s2.pos == 1 || s2.pos == 2) << m.id;
            ++grp_slots[s2.letters + std::to_string(s2.pos)];
            EXPECT_NE(s1.letters, s2.letters) << m.id;  // no rematch of a group in the round of 32
        } else {
            best3_ids.push_back(m.id);
            // Collected in bracket order, since best3_slots is compared with this list position by
            // position further down.
            from_codes.push_back({m.id, s2.letters});
            EXPECT_EQ(s1.pos, 1) << m.id;  // best thirds meet group winners
            EXPECT_EQ(s2.letters.size(), 5u) << m.id;
            EXPECT_TRUE(std::is_sorted(s2.letters.begin(), s2.letters.end())) << m.id;
            // A group winner must not be able to meet the third of its own group.
            EXPECT_EQ(s2.letters.find(s1.letters[0]), std::string::npos) << m.id;
            best3_letters.insert(s2.letters.begin(), s2.letters.end());
        }
    }
    EXPECT_EQ(best3_ids, (std::vector<int>{74, 77, 79, 80, 81, 82, 85, 87}));
    // Twelve groups with a winner and a runner-up fill 24 slots. The eight best thirds bring the
    // total to the 32 places of sixteen matches.
    ASSERT_EQ(grp_slots.size(), 24u);
    for (const auto& g : kLetters) {
        EXPECT_EQ(grp_slots[g + "1"], 1) << g;
        EXPECT_EQ(grp_slots[g + "2"], 1) << g;
        // The third of every group must be listed for at least one slot, or that team could
        // qualify without a possible match.
        EXPECT_TRUE(best3_letters.count(g[0])) << g;
    }
    const auto& slots = best3_slots();
    ASSERT_EQ(slots.size(), from_codes.size());
    for (size_t i = 0; i < slots.size(); ++i) {
        EXPECT_EQ(slots[i].id, from_codes[i].id);
        EXPECT_EQ(slots[i].letters, from_codes[i].letters);
    }
}

TEST(TournamentBracket, LaterRoundsFormABinaryTree) {
    // Each later round's sources are exactly the previous round's matches, each used once,
    // and the ids continue the numbering.
    std::vector<int> prev;
    for (const auto& m : R32) prev.push_back(m.id);
    int next_id = 89;
    // A multiset keeps repeats, so a match feeding two later ones would be counted twice.
    std::multiset<int> used;
    // The calls must follow the order of the rounds: prev holds the ids of the round before and
    // next_id runs on from one call to the next. A fatal check in here leaves the lambda, not the
    // whole test.
    auto check_round = [&](const std::vector<KoMatch>& round, size_t expect_size) {
        ASSERT_EQ(round.size(), expect_size);
        std::vector<int> sources, ids;
        for (const KoMatch& m : round) {
            EXPECT_EQ(m.id, next_id++);
            EXPECT_LT(m.src1, m.src2);
            sources.push_back(m.src1);
            sources.push_back(m.src2);
            used.insert(m.src1);
            used.insert(m.src2);
            ids.push_back(m.id);
            ASSERT_TRUE(ko_match(m.id).has_value());
            EXPECT_EQ(ko_match(m.id)->src1, m.src1);
            EXPECT_EQ(ko_match(m.id)->src2, m.src2);
        }
        // Sources need not be in ascending order across a round; match 89, for one, takes the
        // winners of 73 and 75. They are sorted first because prev is ascending.
        std::sort(sources.begin(), sources.end());
        EXPECT_EQ(sources, prev);
        prev = ids;
    };
    check_round(std::vector<KoMatch>(R16.begin(), R16.end()), 8);
    check_round(std::vector<KoMatch>(QF.begin(), QF.end()), 4);
    check_round(std::vector<KoMatch>(SF.begin(), SF.end()), 2);
    check_round({FINAL}, 1);
    EXPECT_EQ(FINAL.id, FINAL_ID);
    // 16 + 8 + 4 + 2 = 30 matches feed a later one; the final, 103, feeds none.
    EXPECT_EQ(used.size(), 30u);
    for (int id = 73; id <= 102; ++id) EXPECT_EQ(used.count(id), 1u) << id;
    EXPECT_EQ(used.count(103), 0u);
}

TEST(TournamentBracket, KoMatchLookups) {
    // Ids 73 to 88 are real matches, but their sources are group codes, not earlier matches. They
    // are found through r32_match, and ko_match starts at 89.
    EXPECT_FALSE(ko_match(73).has_value());
    EXPECT_FALSE(ko_match(88).has_value());
    EXPECT_FALSE(ko_match(104).has_value());
    EXPECT_FALSE(ko_match(0).has_value());
    ASSERT_TRUE(ko_match(89).has_value());
    EXPECT_EQ(ko_match(89)->src1, 73);
    EXPECT_EQ(ko_match(89)->src2, 75);
    ASSERT_TRUE(ko_match(103).has_value());
    EXPECT_EQ(ko_match(103)->src1, 101);
    EXPECT_EQ(ko_match(103)->src2, 102);
}

TEST(TournamentBracket, AllKnockoutIds) {
    const auto& ids = ko_match_ids();
    ASSERT_EQ(ids.size(), 31u);
    EXPECT_EQ(static_cast<int>(ids.size()), NUM_KO_MATCHES);
    std::vector<int> expected;
    for (const auto& m : R32) expected.push_back(m.id);
    for (const auto& m : R16) expected.push_back(m.id);
    for (const auto& m : QF) expected.push_back(m.id);
    for (const auto& m : SF) expected.push_back(m.id);
    expected.push_back(FINAL.id);
    // The order counts too: round by round, as the tables list them, for 16 + 8 + 4 + 2 + 1 = 31
    // ids.
    EXPECT_EQ(ids, expected);
    const std::set<int> distinct(ids.begin(), ids.end());
    EXPECT_EQ(distinct.size(), 31u);
    EXPECT_EQ(*distinct.begin(), FIRST_KO);
    EXPECT_EQ(*distinct.rbegin(), LAST_KO);
}

// round_of does no range check: ids below 73 fall into "r32" and ids above 103 into "final". Its
// answer is therefore no proof that a match exists.
TEST(TournamentBracket, RoundOf) {
    const std::vector<std::pair<int, std::string>> cases = {
        {1, "r32"},  {72, "r32"},  {73, "r32"},  {88, "r32"},  {89, "r16"},   {96, "r16"},    {97, "qf"},
        {100, "qf"}, {101, "sf"}, {102, "sf"}, {103, "final"}, {104, "final"}, {999, "final"},
    };
    for (const auto& [mid, want] : cases) EXPECT_EQ(round_of(mid), want) << mid;
    for (const auto& m : R32) EXPECT_EQ(round_of(m.id), "r32");
    for (const auto& m : R16) EXPECT_EQ(round_of(m.id), "r16");
    for (const auto& m : QF) EXPECT_EQ(round_of(m.id), "qf");
    for (const auto& m : SF) EXPECT_EQ(round_of(m.id), "sf");
    EXPECT_EQ(round_of(FINAL.id), "final");
}

// ---- Feed names ----

TEST(TournamentFeedNames, SixtyThreeEntriesReachingEveryTeam) {
    EXPECT_EQ(TEAM_NAME_MAP.size(), 63u);
    const auto canonical = all_canonical();
    std::set<std::string> reached;
    for (const auto& [feed, name] : TEAM_NAME_MAP) {
        EXPECT_TRUE(canonical.count(name)) << feed << " -> " << name;
        EXPECT_FALSE(feed.empty());
        reached.insert(name);
    }
    // With 63 feed names for 48 teams some teams have several, and equality here means that none
    // has been left without one.
    EXPECT_EQ(reached, canonical);
}

TEST(TournamentFeedNames, Normalize) {
    // Names are matched exactly, including case and accents, and an unknown name is returned as it
    // came, so the caller cannot tell from the result alone that no entry was found. The literal
    // for Curaçao is split because the letter "a" after \xA7 would otherwise be read as part of
    // the hex escape.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Czechia", "Tsjechie"},
        {"Czech Rep.", "Tsjechie"},
        {"Czech Republic", "Tsjechie"},
        {"T\xC3\xBCrkiye", "Turkije"},
        {"Turkey", "Turkije"},
        {"Congo, DR", "Congo"},
        {"DR Congo", "Congo"},
        {"C\xC3\xB4te d'Ivoire", "Ivoorkust"},
        {"Cura\xC3\xA7" "ao", "Curacao"},
        {"USA", "Verenigde Staten"},
        {"US", "Verenigde Staten"},
        {"Netherlands", "Nederland"},
        {"Holland", "Nederland"},
        {"Bosnia & Herzegovina", "Bosnie & Herzegovina"},
        {"Cape Verde Islands", "Kaapverdie"},
        {"Mexico", "Mexico"},
        // other letter case and unknown names come back unchanged
        {"czechia", "czechia"},
        {"NETHERLANDS", "NETHERLANDS"},
        {"Turkiye", "Turkiye"},
        {"Italy", "Italy"},
        {"", ""},
        {"Nederland", "Nederland"},
    };
    for (const auto& [in, want] : cases) EXPECT_EQ(_normalize_team(in), want) << in;
}

// The texts the administrator's log stores and the corrections page shows: rows written before
// must keep reading the same.
TEST(TournamentTexts, MatchTitlesAndKnockOutRecords) {
    EXPECT_EQ(group_match_title("A", 0), "Groep A: Mexico – Zuid-Afrika");
    // An index or group outside the tables still yields a title, built from the raw values, so a
    // stored row with such values can be shown.
    EXPECT_EQ(group_match_title("A", 7), "Groep A, wedstrijd 7");
    EXPECT_EQ(group_match_title("Z", 0), "Groep Z, wedstrijd 0");
    EXPECT_EQ(ko_match_title(89), "Wedstrijd 89");
    // The fields are the two scores, the name printed after "pen." and the name printed after the
    // arrow. A score without a value becomes "?", an empty third field drops the penalty part, and
    // an empty last field drops the arrow.
    const std::pair<KoRecord, std::string> records[] = {
        {{2, 0, "", "Mexico"}, "2–0 → Mexico"},
        {{1, 1, "Brazilie", "Brazilie"}, "1–1, pen. Brazilie → Brazilie"},
        {{std::nullopt, std::nullopt, "", "Japan"}, "?–? → Japan"},
        {{1, 0, "", ""}, "1–0"},
    };
    for (const auto& [record, text] : records) EXPECT_EQ(ko_record_text(record), text);
}

}  // namespace
