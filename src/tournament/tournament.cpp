// The fixed tournament tables and the small functions over them.
//
// Static initialisation: every table of this file is defined in this one translation unit, and
// the tables built from other tables (GROUP_MATCHES_D, MATCH_LOOKUP) are defined after their
// sources, so they are initialised in definition order. The accessor functions
// (group_letters, ko_match_ids, best3_slots) use function-local statics that do not read the
// string tables, so they are safe to call at any time.
#include "tournament/tournament.hpp"

#include <algorithm>

namespace kp::tournament {

namespace {

// The display spelling of a canonical name of group grp (by position in GROUPS / GROUPS_D).
std::string display_of(const std::string& grp, const std::string& canonical) {
    // Reads both tables with at, so a group letter missing from either one throws
    // std::out_of_range instead of yielding an empty name.
    const auto& c = GROUPS.at(grp);
    const auto& d = GROUPS_D.at(grp);
    // The match is made by position: the canonical name found at index i of GROUPS selects index i
    // of GROUPS_D. In group A, "Tsjechie" sits at index 3, so the result is "Tsjechië". Reordering
    // a group in just one of the tables would silently give teams each other's display names.
    for (size_t i = 0; i < c.size(); ++i)
        if (c[i] == canonical) return d[i];
    // A name that is not in the group comes back unchanged, so a spelling difference between
    // GROUPS and GROUP_MATCHES shows up as a canonical name on screen and not as an error.
    return canonical;
}

// Runs during static initialisation and reads GROUP_MATCHES directly, then GROUPS and GROUPS_D
// through display_of. All three must already be constructed, which is why the definition of
// GROUP_MATCHES_D has to stay below them. An exception thrown here would end the program before
// main starts.
std::map<std::string, std::array<Pair, 6>> build_group_matches_d() {
    std::map<std::string, std::array<Pair, 6>> out;
    for (const auto& [grp, matches] : GROUP_MATCHES) {
        // Filled at the same index as the source array, so a (group, index) pair names the same
        // match in GROUP_MATCHES and GROUP_MATCHES_D. schedule_by_date and group_match_title
        // depend on that.
        std::array<Pair, 6> d;
        for (size_t i = 0; i < matches.size(); ++i)
            d[i] = Pair{display_of(grp, matches[i].home), display_of(grp, matches[i].away)};
        // The array is rebuilt on each pass, so moving it into the map spares a copy of its twelve
        // strings. The keys come from another map and are therefore unique, so emplace cannot drop
        // an entry.
        out.emplace(grp, std::move(d));
    }
    return out;
}

// Inverts GROUP_MATCHES: the two team names become the key, and the group letter with the match
// index becomes the value. It reads the canonical table, so display spellings such as "Brazilië"
// will not be found.
std::map<std::pair<std::string, std::string>, std::pair<std::string, int>> build_match_lookup() {
    // The key is an ordered pair. ("Mexico", "Zuid-Afrika") leads to ("A", 0), while
    // ("Zuid-Afrika", "Mexico") has no entry, so a caller that may have the teams the other way
    // round must also try the swapped key and swap the goals with it.
    std::map<std::pair<std::string, std::string>, std::pair<std::string, int>> out;
    for (const auto& [grp, matches] : GROUP_MATCHES)
        for (size_t i = 0; i < matches.size(); ++i)
            out[{matches[i].home, matches[i].away}] = {grp, static_cast<int>(i)};
    return out;
}

}  // namespace

// ---- Groups (canonical and display spelling, draw order) ----

const std::map<std::string, std::array<std::string, 4>> GROUPS = {
    {"A", {"Mexico", "Zuid-Afrika", "Zuid-Korea", "Tsjechie"}},
    {"B", {"Canada", "Bosnie & Herzegovina", "Qatar", "Zwitserland"}},
    {"C", {"Brazilie", "Marokko", "Haiti", "Schotland"}},
    {"D", {"Verenigde Staten", "Paraguay", "Australie", "Turkije"}},
    {"E", {"Duitsland", "Curacao", "Ivoorkust", "Ecuador"}},
    {"F", {"Nederland", "Japan", "Zweden", "Tunesie"}},
    {"G", {"Belgie", "Egypte", "Iran", "Nieuw-Zeeland"}},
    {"H", {"Spanje", "Kaapverdie", "Saoedi-Arabie", "Uruguay"}},
    {"I", {"Frankrijk", "Senegal", "Irak", "Noorwegen"}},
    {"J", {"Argentinie", "Algerije", "Oostenrijk", "Jordanie"}},
    {"K", {"Portugal", "Congo", "Oezbekistan", "Colombia"}},
    {"L", {"Engeland", "Kroatie", "Ghana", "Panama"}},
};

// Must keep the same letters and the same team order as GROUPS, because display_of pairs the two
// tables by position. Both are needed before GROUP_MATCHES_D is built.
const std::map<std::string, std::array<std::string, 4>> GROUPS_D = {
    {"A", {"Mexico", "Zuid-Afrika", "Zuid-Korea", "Tsjechië"}},
    {"B", {"Canada", "Bosnië & Herzegovina", "Qatar", "Zwitserland"}},
    {"C", {"Brazilië", "Marokko", "Haïti", "Schotland"}},
    {"D", {"Verenigde Staten", "Paraguay", "Australië", "Turkije"}},
    {"E", {"Duitsland", "Curaçao", "Ivoorkust", "Ecuador"}},
    {"F", {"Nederland", "Japan", "Zweden", "Tunesië"}},
    {"G", {"België", "Egypte", "Iran", "Nieuw-Zeeland"}},
    {"H", {"Spanje", "Kaapverdië", "Saoedi-Arabië", "Uruguay"}},
    {"I", {"Frankrijk", "Senegal", "Irak", "Noorwegen"}},
    {"J", {"Argentinië", "Algerije", "Oostenrijk", "Jordanië"}},
    {"K", {"Portugal", "Congo", "Oezbekistan", "Colombia"}},
    {"L", {"Engeland", "Kroatië", "Ghana", "Panama"}},
};

// ---- Group matches in canonical spelling; the position is the match index 0..5 ----

const std::map<std::string, std::array<Pair, 6>> GROUP_MATCHES = {
    {"A", {{
        {"Mexico", "Zuid-Afrika"},
        {"Zuid-Korea", "Tsjechie"},
        {"Tsjechie", "Zuid-Afrika"},
        {"Mexico", "Zuid-Korea"},
        {"Tsjechie", "Mexico"},
        {"Zuid-Afrika", "Zuid-Korea"},
    }}},
    {"B", {{
        {"Canada", "Bosnie & Herzegovina"},
        {"Qatar", "Zwitserland"},
        {"Zwitserland", "Bosnie & Herzegovina"},
        {"Canada", "Qatar"},
        {"Zwitserland", "Canada"},
        {"Bosnie & Herzegovina", "Qatar"},
    }}},
    {"C", {{
        {"Brazilie", "Marokko"},
        {"Haiti", "Schotland"},
        {"Schotland", "Marokko"},
        {"Brazilie", "Haiti"},
        {"Schotland", "Brazilie"},
        {"Marokko", "Haiti"},
    }}},
    {"D", {{
        {"Verenigde Staten", "Paraguay"},
        {"Australie", "Turkije"},
        {"Turkije", "Paraguay"},
        {"Verenigde Staten", "Australie"},
        {"Turkije", "Verenigde Staten"},
        {"Paraguay", "Australie"},
    }}},
    {"E", {{
        {"Duitsland", "Curacao"},
        {"Ivoorkust", "Ecuador"},
        {"Duitsland", "Ivoorkust"},
        {"Ecuador", "Curacao"},
        {"Ecuador", "Duitsland"},
        {"Curacao", "Ivoorkust"},
    }}},
    {"F", {{
        {"Nederland", "Japan"},
        {"Zweden", "Tunesie"},
        {"Tunesie", "Japan"},
        {"Nederland", "Zweden"},
        {"Japan", "Zweden"},
        {"Tunesie", "Nederland"},
    }}},
    {"G", {{
        {"Belgie", "Egypte"},
        {"Iran", "Nieuw-Zeeland"},
        {"Belgie", "Iran"},
        {"Nieuw-Zeeland", "Egypte"},
        {"Egypte", "Iran"},
        {"Nieuw-Zeeland", "Belgie"},
    }}},
    {"H", {{
        {"Spanje", "Kaapverdie"},
        {"Saoedi-Arabie", "Uruguay"},
        {"Spanje", "Saoedi-Arabie"},
        {"Uruguay", "Kaapverdie"},
        {"Kaapverdie", "Saoedi-Arabie"},
        {"Uruguay", "Spanje"},
    }}},
    {"I", {{
        {"Frankrijk", "Senegal"},
        {"Irak", "Noorwegen"},
        {"Frankrijk", "Irak"},
        {"Noorwegen", "Senegal"},
        {"Noorwegen", "Frankrijk"},
        {"Senegal", "Irak"},
    }}},
    {"J", {{
        {"Argentinie", "Algerije"},
        {"Oostenrijk", "Jordanie"},
        {"Argentinie", "Oostenrijk"},
        {"Jordanie", "Algerije"},
        {"Algerije", "Oostenrijk"},
        {"Jordanie", "Argentinie"},
    }}},
    {"K", {{
        {"Portugal", "Congo"},
        {"Oezbekistan", "Colombia"},
        {"Portugal", "Oezbekistan"},
        {"Colombia", "Congo"},
        {"Colombia", "Portugal"},
        {"Congo", "Oezbekistan"},
    }}},
    {"L", {{
        {"Engeland", "Kroatie"},
        {"Ghana", "Panama"},
        {"Engeland", "Ghana"},
        {"Panama", "Kroatie"},
        {"Panama", "Engeland"},
        {"Kroatie", "Ghana"},
    }}},
};

// ---- Schedule: (group, index) -> date, local kick-off time, venue ----

const std::map<std::pair<std::string, int>, MatchMeta> SCHEDULE_META = {
    {{"A", 0}, {"2026-06-11", "21:00", "Mexico-Stad"}},
    {{"A", 1}, {"2026-06-12", "04:00", "Guadalajara"}},
    {{"A", 2}, {"2026-06-18", "18:00", "Atlanta"}},
    {{"A", 3}, {"2026-06-19", "03:00", "Guadalajara"}},
    {{"A", 4}, {"2026-06-25", "03:00", "Mexico-Stad"}},
    {{"A", 5}, {"2026-06-25", "03:00", "Monterrey"}},
    {{"B", 0}, {"2026-06-12", "21:00", "Toronto"}},
    {{"B", 1}, {"2026-06-13", "21:00", "San Francisco"}},
    {{"B", 2}, {"2026-06-18", "21:00", "Los Angeles"}},
    {{"B", 3}, {"2026-06-19", "00:00", "Vancouver"}},
    {{"B", 4}, {"2026-06-24", "21:00", "Vancouver"}},
    {{"B", 5}, {"2026-06-24", "21:00", "Seattle"}},
    {{"C", 0}, {"2026-06-14", "00:00", "New York/NJ"}},
    {{"C", 1}, {"2026-06-14", "03:00", "Boston"}},
    {{"C", 2}, {"2026-06-20", "00:00", "Boston"}},
    {{"C", 3}, {"2026-06-20", "03:00", "Philadelphia"}},
    {{"C", 4}, {"2026-06-25", "00:00", "Miami"}},
    {{"C", 5}, {"2026-06-25", "00:00", "Atlanta"}},
    {{"D", 0}, {"2026-06-13", "03:00", "Los Angeles"}},
    {{"D", 1}, {"2026-06-13", "06:00", "Vancouver"}},
    {{"D", 2}, {"2026-06-19", "06:00", "San Francisco"}},
    {{"D", 3}, {"2026-06-19", "21:00", "Seattle"}},
    {{"D", 4}, {"2026-06-26", "04:00", "Los Angeles"}},
    {{"D", 5}, {"2026-06-26", "04:00", "San Francisco"}},
    {{"E", 0}, {"2026-06-14", "19:00", "Houston"}},
    {{"E", 1}, {"2026-06-15", "01:00", "Philadelphia"}},
    {{"E", 2}, {"2026-06-20", "22:00", "Toronto"}},
    {{"E", 3}, {"2026-06-21", "02:00", "Kansas City"}},
    {{"E", 4}, {"2026-06-25", "22:00", "New York/NJ"}},
    {{"E", 5}, {"2026-06-25", "22:00", "Philadelphia"}},
    {{"F", 0}, {"2026-06-14", "22:00", "Dallas"}},
    {{"F", 1}, {"2026-06-15", "04:00", "Monterrey"}},
    {{"F", 2}, {"2026-06-20", "06:00", "Monterrey"}},
    {{"F", 3}, {"2026-06-20", "19:00", "Houston"}},
    {{"F", 4}, {"2026-06-26", "01:00", "Dallas"}},
    {{"F", 5}, {"2026-06-26", "01:00", "Kansas City"}},
    {{"G", 0}, {"2026-06-15", "21:00", "Seattle"}},
    {{"G", 1}, {"2026-06-16", "03:00", "Los Angeles"}},
    {{"G", 2}, {"2026-06-21", "21:00", "Los Angeles"}},
    {{"G", 3}, {"2026-06-22", "03:00", "Vancouver"}},
    {{"G", 4}, {"2026-06-27", "05:00", "Seattle"}},
    {{"G", 5}, {"2026-06-27", "05:00", "Vancouver"}},
    {{"H", 0}, {"2026-06-15", "18:00", "Atlanta"}},
    {{"H", 1}, {"2026-06-16", "00:00", "Miami"}},
    {{"H", 2}, {"2026-06-21", "18:00", "Atlanta"}},
    {{"H", 3}, {"2026-06-22", "00:00", "Miami"}},
    {{"H", 4}, {"2026-06-27", "02:00", "Houston"}},
    {{"H", 5}, {"2026-06-27", "02:00", "Guadalajara"}},
    {{"I", 0}, {"2026-06-16", "21:00", "New York/NJ"}},
    {{"I", 1}, {"2026-06-17", "00:00", "Boston"}},
    {{"I", 2}, {"2026-06-22", "23:00", "Philadelphia"}},
    {{"I", 3}, {"2026-06-23", "02:00", "New York/NJ"}},
    {{"I", 4}, {"2026-06-26", "21:00", "Boston"}},
    {{"I", 5}, {"2026-06-26", "21:00", "Toronto"}},
    {{"J", 0}, {"2026-06-16", "06:00", "San Francisco"}},
    {{"J", 1}, {"2026-06-17", "03:00", "Kansas City"}},
    {{"J", 2}, {"2026-06-22", "19:00", "Dallas"}},
    {{"J", 3}, {"2026-06-23", "05:00", "San Francisco"}},
    {{"J", 4}, {"2026-06-28", "04:00", "Kansas City"}},
    {{"J", 5}, {"2026-06-28", "04:00", "Dallas"}},
    {{"K", 0}, {"2026-06-17", "19:00", "Houston"}},
    {{"K", 1}, {"2026-06-18", "04:00", "Mexico-Stad"}},
    {{"K", 2}, {"2026-06-23", "19:00", "Houston"}},
    {{"K", 3}, {"2026-06-24", "04:00", "Guadalajara"}},
    {{"K", 4}, {"2026-06-28", "01:30", "Miami"}},
    {{"K", 5}, {"2026-06-28", "01:30", "Atlanta"}},
    {{"L", 0}, {"2026-06-17", "22:00", "Dallas"}},
    {{"L", 1}, {"2026-06-18", "01:00", "Toronto"}},
    {{"L", 2}, {"2026-06-23", "22:00", "Boston"}},
    {{"L", 3}, {"2026-06-24", "01:00", "Toronto"}},
    {{"L", 4}, {"2026-06-27", "23:00", "New York/NJ"}},
    {{"L", 5}, {"2026-06-27", "23:00", "Philadelphia"}},
};

// ---- Round of 32: id, slot labels, source codes ----

const std::array<R32Match, 16> R32 = {{
    {73, "Nr.2 Groep A", "Nr.2 Groep B", "grp:A:2", "grp:B:2"},
    {74, "Winnaar Groep E", "Nr.3 A/B/C/D/F", "grp:E:1", "best3:ABCDF"},
    {75, "Winnaar Groep F", "Nr.2 Groep C", "grp:F:1", "grp:C:2"},
    {76, "Winnaar Groep C", "Nr.2 Groep F", "grp:C:1", "grp:F:2"},
    {77, "Winnaar Groep I", "Nr.3 C/D/F/G/H", "grp:I:1", "best3:CDFGH"},
    {78, "Nr.2 Groep E", "Nr.2 Groep I", "grp:E:2", "grp:I:2"},
    {79, "Winnaar Groep A", "Nr.3 C/E/F/H/I", "grp:A:1", "best3:CEFHI"},
    {80, "Winnaar Groep L", "Nr.3 E/H/I/J/K", "grp:L:1", "best3:EHIJK"},
    {81, "Winnaar Groep D", "Nr.3 B/E/F/I/J", "grp:D:1", "best3:BEFIJ"},
    {82, "Winnaar Groep G", "Nr.3 A/E/H/I/J", "grp:G:1", "best3:AEHIJ"},
    {83, "Nr.2 Groep K", "Nr.2 Groep L", "grp:K:2", "grp:L:2"},
    {84, "Winnaar Groep H", "Nr.2 Groep J", "grp:H:1", "grp:J:2"},
    {85, "Winnaar Groep B", "Nr.3 E/F/G/I/J", "grp:B:1", "best3:EFGIJ"},
    {86, "Winnaar Groep J", "Nr.2 Groep H", "grp:J:1", "grp:H:2"},
    {87, "Winnaar Groep K", "Nr.3 D/E/I/J/L", "grp:K:1", "best3:DEIJL"},
    {88, "Nr.2 Groep D", "Nr.2 Groep G", "grp:D:2", "grp:G:2"},
}};

// ---- Tables built from the tables above (defined after them: same-TU order) ----

const std::map<std::string, std::array<Pair, 6>> GROUP_MATCHES_D = build_group_matches_d();

// Built once from GROUP_MATCHES, so it needs no upkeep of its own: a change to a pairing or its
// position there is picked up here at the next start. It must stay below that table in this file.
const std::map<std::pair<std::string, std::string>, std::pair<std::string, int>> MATCH_LOOKUP =
    build_match_lookup();

// ---- Later knock-out rounds (plain integers: constant-initialised) ----

const std::array<KoMatch, 8> R16 = {{
    {89, 73, 75},
    {90, 74, 76},
    {91, 77, 79},
    {92, 78, 80},
    {93, 81, 83},
    {94, 82, 84},
    {95, 85, 87},
    {96, 86, 88},
}};

// Source ids refer to the table of the round before. Match 97 takes the winners of 89 and 90,
// which in turn draw on round-of-32 matches 73, 75, 74 and 76. The order of the two sources
// matters, since it decides which team fills the first slot.
const std::array<KoMatch, 4> QF = {{
    {97, 89, 90},
    {98, 91, 92},
    {99, 93, 94},
    {100, 95, 96},
}};

// Ids run on from the quarter-finals without a gap. round_of separates the rounds by number alone,
// so renumbering here means changing its limits too.
const std::array<KoMatch, 2> SF = {{
    {101, 97, 98},
    {102, 99, 100},
}};

// With 103 as the last id, the knock-out numbers run from 73 to 103, which is 16 + 8 + 4 + 2 + 1 =
// 31 matches.
const KoMatch FINAL = {103, 101, 102};

// ---- Feed names -> canonical names (63 entries) ----

const std::map<std::string, std::string> TEAM_NAME_MAP = {
    {"Mexico", "Mexico"},
    {"South Africa", "Zuid-Afrika"},
    {"South Korea", "Zuid-Korea"},
    {"Czech Republic", "Tsjechie"},
    {"Czechia", "Tsjechie"},
    {"Czech Rep.", "Tsjechie"},
    {"Canada", "Canada"},
    {"Bosnia and Herzegovina", "Bosnie & Herzegovina"},
    {"Bosnia & Herzegovina", "Bosnie & Herzegovina"},
    {"Bosnia-Herzegovina", "Bosnie & Herzegovina"},
    {"Qatar", "Qatar"},
    {"Switzerland", "Zwitserland"},
    {"Brazil", "Brazilie"},
    {"Morocco", "Marokko"},
    {"Haiti", "Haiti"},
    {"Scotland", "Schotland"},
    {"USA", "Verenigde Staten"},
    {"United States", "Verenigde Staten"},
    {"US", "Verenigde Staten"},
    {"Paraguay", "Paraguay"},
    {"Australia", "Australie"},
    {"Turkey", "Turkije"},
    {"Türkiye", "Turkije"},
    {"Germany", "Duitsland"},
    {"Curacao", "Curacao"},
    {"Curaçao", "Curacao"},
    {"Ivory Coast", "Ivoorkust"},
    {"Côte d'Ivoire", "Ivoorkust"},
    {"Cote d'Ivoire", "Ivoorkust"},
    {"Ecuador", "Ecuador"},
    {"Netherlands", "Nederland"},
    {"Holland", "Nederland"},
    {"Japan", "Japan"},
    {"Sweden", "Zweden"},
    {"Tunisia", "Tunesie"},
    {"Belgium", "Belgie"},
    {"Egypt", "Egypte"},
    {"Iran", "Iran"},
    {"New Zealand", "Nieuw-Zeeland"},
    {"Spain", "Spanje"},
    {"Cape Verde", "Kaapverdie"},
    {"Cape Verde Islands", "Kaapverdie"},
    {"Saudi Arabia", "Saoedi-Arabie"},
    {"Uruguay", "Uruguay"},
    {"France", "Frankrijk"},
    {"Senegal", "Senegal"},
    {"Iraq", "Irak"},
    {"Norway", "Noorwegen"},
    {"Argentina", "Argentinie"},
    {"Algeria", "Algerije"},
    {"Austria", "Oostenrijk"},
    {"Jordan", "Jordanie"},
    {"Portugal", "Portugal"},
    {"DR Congo", "Congo"},
    {"Congo DR", "Congo"},
    {"Democratic Republic of Congo", "Congo"},
    {"Congo, DR", "Congo"},
    {"Uzbekistan", "Oezbekistan"},
    {"Colombia", "Colombia"},
    {"England", "Engeland"},
    {"Croatia", "Kroatie"},
    {"Ghana", "Ghana"},
    {"Panama", "Panama"},
};

// ---- Functions ----

const std::vector<std::string>& group_letters() {
    // Constructed on the first call, which the language makes thread-safe, and then shared.
    // Callers get a reference to this one list, so holding on to it costs no copy.
    static const std::vector<std::string> letters = {"A", "B", "C", "D", "E", "F",
                                                     "G", "H", "I", "J", "K", "L"};
    return letters;
}

std::optional<int> group_index(std::string_view grp) {
    // The length test comes first so that grp[0] is not read from an empty view. Lower-case
    // letters and longer texts such as "AB" are refused as well.
    if (grp.size() != 1 || grp[0] < 'A' || grp[0] > 'L') return std::nullopt;
    // The letters are consecutive in the character set, so subtraction gives the index: "A"
    // becomes 0, "C" becomes 2 and "L" becomes 11.
    return grp[0] - 'A';
}

const std::vector<int>& ko_match_ids() {
    // The lambda fills the list once, on the first call. It counts through the round of 32 instead
    // of reading R32, whose strings might not be constructed yet when another file's static
    // initialisation calls this function.
    static const std::vector<int> ids = [] {
        std::vector<int> out;
        out.reserve(NUM_KO_MATCHES);
        // The round of 32 is numbered 73..88 in table order (checked by the unit tests).
        for (int id = FIRST_KO; id < FIRST_KO + 16; ++id) out.push_back(id);
        // Reading R16, QF, SF and FINAL is fine at that early stage, because they hold plain
        // integers and are constant-initialised. Appending them round by round puts every match
        // after its sources, so a caller that works out winners can go through the list once from
        // front to back.
        for (const auto& m : R16) out.push_back(m.id);
        for (const auto& m : QF) out.push_back(m.id);
        for (const auto& m : SF) out.push_back(m.id);
        out.push_back(FINAL.id);
        return out;
    }();
    return ids;
}

// Searches the later rounds in turn and returns a copy. For example, 92 gives {92, 78, 80}: the
// winner of 78 takes the first slot and the winner of 80 the second.
std::optional<KoMatch> ko_match(int mid) {
    for (const auto& m : R16)
        if (m.id == mid) return m;
    for (const auto& m : QF)
        if (m.id == mid) return m;
    for (const auto& m : SF)
        if (m.id == mid) return m;
    if (FINAL.id == mid) return FINAL;
    // Reached for ids 73 to 88 too, since those matches take their teams from source codes in R32
    // and not from earlier matches. Callers can use the empty result to tell the two kinds apart.
    return std::nullopt;
}

// The pointer refers to the entry inside R32 itself, so the caller must not free it and it stays
// usable while the program runs. The loop variable has to remain a reference, or the function
// would return the address of a local copy. As R32 holds strings, call this after static
// initialisation.
const R32Match* r32_match(int mid) {
    for (const auto& m : R32)
        if (m.id == mid) return &m;
    return nullptr;
}

const std::vector<Best3Slot>& best3_slots() {
    // Kept as its own list so it is safe before R32 is initialised; the unit tests check it
    // against the "best3:" codes of R32.
    static const std::vector<Best3Slot> slots = {
        {74, "ABCDF"}, {77, "CDFGH"}, {79, "CEFHI"}, {80, "EHIJK"},
        {81, "BEFIJ"}, {82, "AEHIJ"}, {85, "EFGIJ"}, {87, "DEIJL"},
    };
    return slots;
}

// Returns a pointer into the static list of best3_slots, so nothing is owned by the caller. Id 79
// gives the slot with letters "CEFHI", while 73 gives null because both its teams are group
// runners-up.
const Best3Slot* best3_slot(int mid) {
    for (const auto& s : best3_slots())
        if (s.id == mid) return &s;
    return nullptr;
}

// Uses the display spelling, so the result is meant for reading and not for looking up a team or
// match.
std::string group_match_title(const std::string& grp, int idx) {
    const auto g = GROUP_MATCHES_D.find(grp);
    // The index is tested before it is used, because operator[] on the array below does no range
    // check and a negative value would turn into a huge size_t. An unknown group takes the same
    // way out: "Z" with 2 becomes "Groep Z, wedstrijd 2".
    if (g == GROUP_MATCHES_D.end() || idx < 0 || idx >= MATCHES_PER_GROUP)
        return "Groep " + grp + ", wedstrijd " + std::to_string(idx);
    const auto& pair = g->second[size_t(idx)];
    return "Groep " + grp + ": " + pair.home + " – " + pair.away;
}

std::string ko_match_title(int mid) { return "Wedstrijd " + std::to_string(mid); }

std::string _normalize_team(const std::string& name) {
    // The comparison is exact, including case and accents, which is why variants such as "Turkey"
    // and "Türkiye" have entries of their own. A name without an entry passes through, so a
    // canonical name like "Nederland" survives a second call, but so does an unknown feed name,
    // without any signal.
    const auto it = TEAM_NAME_MAP.find(name);
    return it == TEAM_NAME_MAP.end() ? name : it->second;
}

std::string round_of(int mid) {
    // The tests run from low to high, so each one needs just its upper limit: 96 fails the first
    // and passes the second, giving "r16". There is no lower or upper check: a number below 73
    // also gives "r32" and one above 103 gives "final", so callers must pass a knock-out id.
    if (mid <= 88) return "r32";
    if (mid <= 96) return "r16";
    if (mid <= 100) return "qf";
    if (mid <= 102) return "sf";
    return "final";
}

std::vector<std::pair<std::string, std::vector<ScheduledMatch>>> schedule_by_date() {
    // The map sorts its keys as text, and for dates written YYYY-MM-DD that is also calendar
    // order, so the days need no separate sort.
    std::map<std::string, std::vector<ScheduledMatch>> by_date;
    for (const auto& [key, meta] : SCHEDULE_META) {
        const auto& [grp, idx] = key;
        // Both at calls throw std::out_of_range if the schedule names a group or index without a
        // match, so the two tables must stay in step.
        const Pair& p = GROUP_MATCHES_D.at(grp).at(static_cast<size_t>(idx));
        by_date[meta.date].push_back(ScheduledMatch{grp, idx, p.home, p.away, meta.time, meta.venue});
    }
    std::vector<std::pair<std::string, std::vector<ScheduledMatch>>> out;
    out.reserve(by_date.size());
    for (auto& [date, matches] : by_date) {
        // Times are zero-padded HH:MM, so comparing them as text orders them correctly. The sort
        // must be stable to keep table order among equal times: on 2026-06-25 the matches arrive
        // as A4, A5, C4, C5, E4, E5 and leave as C4, C5 (00:00), A4, A5 (03:00), E4, E5 (22:00).
        std::stable_sort(matches.begin(), matches.end(),
                         [](const ScheduledMatch& a, const ScheduledMatch& b) { return a.time < b.time; });
        // The match list is moved out because by_date is discarded on return. The date is a map
        // key and therefore const, so it is copied.
        out.emplace_back(date, std::move(matches));
    }
    return out;
}

}  // namespace kp::tournament
