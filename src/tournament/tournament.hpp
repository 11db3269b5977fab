// The fixed tournament: groups, group matches with their schedule, the bracket, feed names, dates.
#pragma once
#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tournament/types.hpp"

namespace kp::tournament {

constexpr int NUM_GROUPS = 12;
constexpr int MATCHES_PER_GROUP = 6;
constexpr int NUM_GROUP_MATCHES = 72;
constexpr int NUM_KO_MATCHES = 31;
constexpr int FIRST_KO = 73;
constexpr int LAST_KO = 103;
constexpr int FINAL_ID = 103;

// "A" .. "L", in letter order.
const std::vector<std::string>& group_letters();
// Index 0..11 of a group letter; absent for anything else.
std::optional<int> group_index(std::string_view grp);

// Canonical and display spellings, in draw order.
extern const std::map<std::string, std::array<std::string, 4>> GROUPS;
extern const std::map<std::string, std::array<std::string, 4>> GROUPS_D;

struct Pair {
    std::string home, away;
};
extern const std::map<std::string, std::array<Pair, 6>> GROUP_MATCHES;
extern const std::map<std::string, std::array<Pair, 6>> GROUP_MATCHES_D;

struct MatchMeta {
    std::string date;   // YYYY-MM-DD
    std::string time;   // HH:MM
    std::string venue;
};
// (group letter, index) -> schedule; iterated in table order A 0 .. L 5.
extern const std::map<std::pair<std::string, int>, MatchMeta> SCHEDULE_META;

// (canonical home, canonical away) -> (group letter, index), table orientation only.
extern const std::map<std::pair<std::string, std::string>, std::pair<std::string, int>> MATCH_LOOKUP;

struct R32Match {
    int id;
    std::string label1, label2, src1, src2;
};
extern const std::array<R32Match, 16> R32;

struct KoMatch {
    int id, src1, src2;  // winners of src1 and src2 fill the first and second slot
};
extern const std::array<KoMatch, 8> R16;
extern const std::array<KoMatch, 4> QF;
extern const std::array<KoMatch, 2> SF;
extern const KoMatch FINAL;

// All 31 knock-out match ids: R32 in table order, then R16, QF, SF, FINAL.
const std::vector<int>& ko_match_ids();
// The two source matches of a match after the round of 32; absent for round-of-32 ids.
std::optional<KoMatch> ko_match(int mid);
// The round-of-32 entry of a match id; absent for others.
const R32Match* r32_match(int mid);

// Best-third slots in R32 order with their allowed groups, e.g. {74, "ABCDF"}.
struct Best3Slot {
    int id;
    std::string letters;
};
const std::vector<Best3Slot>& best3_slots();
// The best-third slot of a match id; null for a match without one.
const Best3Slot* best3_slot(int mid);

// A match as people read it: "Groep A: Mexico – Zuid-Afrika" (an index the group does not have:
// "Groep A, wedstrijd 7"), "Wedstrijd 89".
std::string group_match_title(const std::string& grp, int idx);
std::string ko_match_title(int mid);

extern const std::map<std::string, std::string> TEAM_NAME_MAP;

inline constexpr const char* WC_START = "2026-06-11";
inline constexpr const char* WC_GRP_END = "2026-06-28";
inline constexpr const char* WC_KO_END = "2026-07-19";
inline constexpr const char* DEADLINE = "2026-06-11T20:00:00";
inline constexpr const char* KO_DEADLINE = "2026-06-28T20:00:00";
inline constexpr const char* FIRST_KICKOFF = "2026-06-11T21:00:00";

// The canonical name for a feed name (exact text), else the argument unchanged.
std::string _normalize_team(const std::string& name);

// "r32", "r16", "qf", "sf" or "final" by number only.
std::string round_of(int mid);

struct ScheduledMatch {
    std::string grp;
    int idx;
    std::string home_d, away_d, time, venue;
};
// Dates ascending, each with its matches ordered by kick-off time (table order among equals).
std::vector<std::pair<std::string, std::vector<ScheduledMatch>>> schedule_by_date();

}  // namespace kp::tournament
