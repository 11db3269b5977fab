/*
 * Fetches football results as JSON from ESPN and API-Football and turns them into rows for the
 * pool's own matches. A fetcher requests one day or period, walks the listed events, normalises
 * the team names, finds the match they belong to and passes the goals through a range check. Group
 * matches are found by their pair of teams, knock-out matches through the rankings and best-third
 * picks, which can also teach new picks. Matches that cannot be placed are passed over, while an
 * answer of the wrong shape raises FeedError; the probes turn that into a result to show. Rows and
 * picks are returned, and storing them is left to the caller.
 */
#include "sync/feeds.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <stdexcept>

#include "sync/http_get.hpp"
#include "tournament/standings.hpp"
#include "tournament/tournament.hpp"
#include "util/system.hpp"
#include "util/text.hpp"

namespace kp::sync {

using nlohmann::json;

namespace {

constexpr const char* ESPN_DEFAULT = "https://site.api.espn.com";
constexpr const char* APIFOOTBALL_DEFAULT = "https://v3.football.api-sports.io";
constexpr const char* SCOREBOARD = "/apis/site/v2/sports/soccer/fifa.world/scoreboard";
constexpr size_t PROBE_MESSAGE_CHARS = 80;

// scheme://host[:port], nothing after it but an optional "/".
std::string base_address(const std::string& name, std::string value) {
    while (!value.empty() && value.back() == '/') value.pop_back();
    const auto scheme_end = value.find("://");
    const std::string scheme = scheme_end == std::string::npos ? "" : value.substr(0, scheme_end);
    const std::string authority = scheme_end == std::string::npos ? "" : value.substr(scheme_end + 3);
    // The scheme is compared in lower case only. The forbidden characters keep out a path, query,
    // fragment, user name or white space, which would end up in the middle of every address built
    // from this one.
    if ((scheme != "http" && scheme != "https") || authority.empty() ||
        authority.find_first_of("/?#@ \t\r\n") != std::string::npos)
        throw std::invalid_argument(name + " moet de vorm http(s)://host[:poort] hebben, niet \"" + value + "\"");
    return value;
}

std::string env_or(const char* name, const char* fallback) {
    const auto v = sys::env(name);
    // A variable that is set but empty counts as not set.
    return v && !v->empty() ? *v : fallback;
}

// Gives a pointer into `j`, valid only while that document lives. A value that is no object gives
// null instead of an exception, so lookups can be chained on input of any shape.
const json* member(const json& j, const char* key) {
    if (!j.is_object()) return nullptr;
    const auto it = j.find(key);
    return it == j.end() ? nullptr : &*it;
}

// Stops at the first key that is missing. A key that is present with the value null still gives a
// pointer, to a JSON null, so callers that care must test for both.
const json* path(const json& j, std::initializer_list<const char*> keys) {
    const json* at = &j;
    for (const char* k : keys)
        if (!(at = member(*at, k))) return nullptr;
    return at;
}

bool is_true(const json* j) { return j && j->is_boolean() && j->get<bool>(); }

std::string string_or_empty(const json* j) { return j && j->is_string() ? j->get<std::string>() : std::string(); }

// A list member of the answer: missing counts as empty, any other type makes the answer unusable.
const json& list_member(const json& answer, const char* key) {
    // Static, because a reference to it is returned and has to outlive the call.
    static const json empty = json::array();
    const json* list = member(answer, key);
    if (!list) return empty;
    // A member holding null is not missing and ends up here too.
    if (!list->is_array()) throw FeedError(std::string("onverwacht antwoord: '") + key + "' is geen lijst");
    return *list;
}

const json* first_competition(const json& event) {
    const json* comps = member(event, "competitions");
    if (!comps || !comps->is_array() || comps->empty()) return nullptr;
    return &(*comps)[0];
}

bool all_digits(const std::string& s) { return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos; }

// The value of a run of digits, capped far above any score so that a long run cannot overflow.
std::optional<double> digits_value(const std::string& s) {
    if (!all_digits(s)) return std::nullopt;
    double v = 0;
    // The cap is applied at every digit, so "12" gives 1 and then 12, while twenty nines stay at
    // 1e9. That is still a number, so storable can report it as out of range.
    for (char c : s) v = std::min(v * 10 + (c - '0'), 1e9);
    return v;
}

std::optional<double> finite(const json& j) {
    const double v = j.get<double>();
    return std::isfinite(v) ? std::optional(v) : std::nullopt;
}

// The goal readers below give the number of goals a side is listed with, in or out of range;
// absent when the value is no number of goals at all.
// Group reader: a whole number, as a number or as digits.
std::optional<double> whole_goals(const json* j) {
    if (!j) return std::nullopt;
    if (j->is_number()) {
        const auto v = finite(*j);
        // 2 and 2.0 pass, 2.5 is absent. A negative number such as -1 passes as well, so that
        // storable reports it instead of dropping it silently.
        return v && *v == std::floor(*v) ? v : std::nullopt;
    }
    if (j->is_string()) return digits_value(j->get<std::string>());
    return std::nullopt;
}

// Knock-out reader: missing, null or empty is 0; any number, also as text ("2", "2.0"), truncated.
std::optional<double> truncated_goals(const json* j) {
    if (!j || j->is_null()) return 0;
    if (j->is_number()) {
        const auto v = finite(*j);
        // Rounds down, so 2.7 gives 2 but -0.5 gives -1, which falls outside the range.
        return v ? std::optional(std::floor(*v)) : std::nullopt;
    }
    if (!j->is_string()) return std::nullopt;
    const std::string s = j->get<std::string>();
    if (s.empty()) return 0;
    const size_t point = s.find('.');
    // "2.0" splits into "2" and "0" and gives 2. "2." has no digits after the point and ".5" none
    // before it, so both are absent; so is "-1", because a sign is no digit.
    const std::string whole = s.substr(0, point), fraction = point == std::string::npos ? "" : s.substr(point + 1);
    if (point != std::string::npos && !all_digits(fraction)) return std::nullopt;
    return digits_value(whole);
}

// API-Football: null or missing is 0; a number (truncated) or digits.
std::optional<double> fixture_goals(const json* j) {
    if (!j || j->is_null()) return 0;
    if (j->is_number()) {
        const auto v = finite(*j);
        return v ? std::optional(std::floor(*v)) : std::nullopt;
    }
    // Stricter on text than the knock-out reader: an empty string or "2.0" is absent here.
    if (j->is_string()) return digits_value(j->get<std::string>());
    return std::nullopt;
}

// Both sides' goals when the pool can store them (0 to MAX_GOALS, as the entry forms). Goals
// out of range add the match's report line to `skipped`; a value that is no number skips it
// silently, as any unreadable event.
std::optional<std::pair<int, int>> storable(const std::string& match, std::optional<double> home,
                                            std::optional<double> away, std::vector<std::string>& skipped) {
    if (!home || !away) return std::nullopt;
    // Tested as doubles, before the cast: converting a double that does not fit an int is
    // undefined behaviour.
    const auto in_range = [](double g) { return g >= 0 && g <= MAX_GOALS; };
    if (in_range(*home) && in_range(*away)) return std::pair{static_cast<int>(*home), static_cast<int>(*away)};
    skipped.push_back(fmt::format("{} overgeslagen: {:.0f}–{:.0f} valt buiten 0 tot {} doelpunten", match, *home,
                                  *away, MAX_GOALS));
    return std::nullopt;
}

// Gives the group and the match's index in it. Only the order home, away is looked up here; the
// reverse order is not tried.
std::optional<std::pair<std::string, int>> group_match(const std::string& home, const std::string& away) {
    const auto it = tournament::MATCH_LOOKUP.find({home, away});
    if (it == tournament::MATCH_LOOKUP.end()) return std::nullopt;
    return it->second;
}

// ESPN's dates parameter takes days without dashes: "2026-06-11" becomes "20260611".
std::string compact_day(const std::string& day) {
    std::string out;
    for (char c : day)
        if (c != '-') out += c;
    return out;
}

std::string url_encode(const std::string& s) {
    static const char* HEX = "0123456789ABCDEF";
    std::string out;
    // Unsigned, because std::isalnum is undefined for negative values and the shift below would
    // index outside HEX. A space (0x20) becomes "%20", and each byte of a multi-byte UTF-8
    // character is escaped by itself.
    for (unsigned char c : s) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += HEX[c >> 4];
            out += HEX[c & 15];
        }
    }
    return out;
}

json espn_scoreboard(const FeedConfig& feeds, const std::string& query, std::chrono::milliseconds timeout) {
    return get_json(feeds.espn_url + SCOREBOARD + "?" + query, {}, timeout);
}

// The key goes into a header line: a line break in it would add headers of its own.
std::string key_header(const std::string& key) {
    // Unsigned, so that bytes from 0x80 up do not turn negative and count as control characters.
    for (unsigned char c : key)
        if (c < 0x20 || c == 0x7f) throw FeedError("API-sleutel bevat ongeldige tekens");
    return "x-apisports-key: " + key;
}

// API-Football answers a bad key or a spent quota with status 200 and an `errors` member.
void check_apifootball_errors(const json& answer) {
    const json* errors = member(answer, "errors");
    // An empty list or object means no error. An `errors` member of any other type is ignored.
    if (!errors || !(errors->is_object() || errors->is_array()) || errors->empty()) return;
    // Only the first entry is reported; one that is not text is shown as its JSON.
    const json& first = errors->is_object() ? errors->begin().value() : (*errors)[0];
    throw FeedError("API-Football meldt: " + (first.is_string() ? first.get<std::string>() : first.dump()));
}

json apifootball_get(const FeedConfig& feeds, const std::string& target, const std::string& key,
                     std::chrono::milliseconds timeout) {
    // Every API-Football request comes through here, so its callers see an answer only after the
    // errors member has been checked.
    json answer = get_json(feeds.apifootball_url + target, {key_header(key)}, timeout);
    check_apifootball_errors(answer);
    return answer;
}

// The round-of-32 team that opens each match (group winners and runners-up), and which matches
// have a best-third opponent.
struct KoIndex {
    std::map<std::string, int> first_team;
    std::map<int, std::string> best3_letters;
};

KoIndex ko_index(const RankingMap& rankings) {
    KoIndex index;
    for (const auto& m : tournament::R32) {
        const auto team = tournament::_resolve_src(m.src1, rankings);
        // An opener the rankings do not settle yet is left out, so its match cannot be found by
        // team. emplace keeps the first match should a team turn up twice.
        if (team && !team->empty()) index.first_team.emplace(*team, m.id);
        // The prefix is six characters long: "best3:ABCDF" leaves "ABCDF". The letters are kept
        // even when the opener is still unknown.
        if (text::starts_with(m.src2, "best3:")) index.best3_letters[m.id] = m.src2.substr(6);
    }
    return index;
}

// A feed may name the open slot ("3rd Group A/B/C/D/F") or spell a team its own way: only a team
// of one of the slot's groups can be its best third.
bool eligible_third(const std::string& team, const std::string& letters) {
    // Each character names one group. Letters without a group are skipped, and an empty string
    // makes no team eligible.
    for (char letter : letters) {
        const auto group = tournament::GROUPS.find(std::string(1, letter));
        if (group == tournament::GROUPS.end()) continue;
        for (const auto& t : group->second)
            if (t == team) return true;
    }
    return false;
}

// The best-third match that one side opens, when the other side can be its third.
std::optional<int> best3_match(const KoIndex& index, const std::string& opener, const std::string& other) {
    // Two steps: the opener leads to its match, and the match to the groups its third may come
    // from. If the opener belongs to match 5 with letters "ABC", a team from group B gives 5 and a
    // team from group D gives nothing. Callers try both sides as opener, since the feed's home
    // side need not be the pool's first team.
    const auto it = index.first_team.find(opener);
    if (it == index.first_team.end()) return std::nullopt;
    const auto slot = index.best3_letters.find(it->second);
    if (slot == index.best3_letters.end() || !eligible_third(other, slot->second)) return std::nullopt;
    return it->second;
}

struct Sides {
    const json* home = nullptr;
    const json* away = nullptr;
};

// The first "home" and the first "away" competitor.
Sides first_sides(const json& competition) {
    // The pointers refer into the caller's JSON document and are valid only as long as it is.
    Sides s;
    const json* competitors = member(competition, "competitors");
    if (!competitors || !competitors->is_array()) return s;
    for (const json& c : *competitors) {
        const std::string side = string_or_empty(member(c, "homeAway"));
        if (side == "home" && !s.home) s.home = &c;
        if (side == "away" && !s.away) s.away = &c;
    }
    return s;
}

// Canonical name of a knock-out side; a side without a name makes the answer unusable.
std::string ko_team(const json& competitor) {
    const json* name = path(competitor, {"team", "displayName"});
    // Stricter than the group fetchers, which read a missing name as empty text. Here one nameless
    // side ends the whole answer, even when its match has not been played.
    if (!name || !name->is_string()) throw FeedError("deelnemer zonder team.displayName");
    return tournament::_normalize_team(name->get<std::string>());
}

// The first competitor flagged as going through, whoever it is: the run holds it to the score.
std::string flagged_winner(const json& competition) {
    // Call only after first_sides found both sides: that proves `competitors` is an array, and
    // member() is dereferenced here without a test. Empty when nobody is flagged.
    for (const json& c : *member(competition, "competitors"))
        if (is_true(member(c, "winner"))) return tournament::_normalize_team(string_or_empty(path(c, {"team", "displayName"})));
    return "";
}

Probe failed(const std::exception& e) { return {"fail", text::utf8_prefix(e.what(), PROBE_MESSAGE_CHARS)}; }

std::string count_text(const json* j) {
    // Keeps a missing figure visible in the message instead of failing the probe over it.
    if (!j || j->is_null()) return "?";
    return j->is_string() ? j->get<std::string>() : j->dump();
}

}  // namespace

// Throws std::invalid_argument for a malformed address. The message names the environment
// variable, wherever the value came from.
FeedConfig feeds_from(const std::string& espn_url, const std::string& apifootball_url) {
    FeedConfig feeds;
    feeds.espn_url = base_address("KOPBALPOT_ESPN_URL", espn_url);
    feeds.apifootball_url = base_address("KOPBALPOT_APIFOOTBALL_URL", apifootball_url);
    return feeds;
}

FeedConfig feeds_from_environment() {
    return feeds_from(env_or("KOPBALPOT_ESPN_URL", ESPN_DEFAULT), env_or("KOPBALPOT_APIFOOTBALL_URL", APIFOOTBALL_DEFAULT));
}

GroupDay _fetch_espn_day(const FeedConfig& feeds, const std::string& day) {
    const json answer = espn_scoreboard(feeds, "dates=" + compact_day(day), feeds.time_outs.espn_day);
    GroupDay out;
    for (const json& event : list_member(answer, "events")) {
        const json* competition = first_competition(event);
        // Matches still to be played are dropped before the sides are examined, so the strict
        // homeAway test below applies to finished ones only.
        if (!competition || !is_true(path(*competition, {"status", "type", "completed"}))) continue;
        std::map<std::string, const json*> sides;
        if (const json* competitors = member(*competition, "competitors"); competitors && competitors->is_array()) {
            for (const json& c : *competitors) {
                const json* side = member(c, "homeAway");
                if (!side || !side->is_string()) throw FeedError("afgelopen wedstrijd met een deelnemer zonder homeAway");
                // A repeated side overwrites the earlier one, unlike in first_sides, where the
                // first counts.
                sides[side->get<std::string>()] = &c;
            }
        }
        // Tested with count first: operator[] below would insert a null pointer for a missing
        // side, and path() would then dereference it.
        if (!sides.count("home") || !sides.count("away")) continue;
        const std::string home = tournament::_normalize_team(string_or_empty(path(*sides["home"], {"team", "displayName"})));
        const std::string away = tournament::_normalize_team(string_or_empty(path(*sides["away"], {"team", "displayName"})));
        const auto match = group_match(home, away);
        // Passes over pairs that are no group match, such as knock-out duels or names that
        // normalise to nothing known, without a report line.
        if (!match) continue;
        const auto goals = storable(home + "–" + away, whole_goals(member(*sides["home"], "score")),
                                    whole_goals(member(*sides["away"], "score")), out.skipped);
        if (!goals) continue;
        out.rows.push_back({match->first, match->second, goals->first, goals->second});
    }
    return out;
}

GroupDay _fetch_apifootball_day(const FeedConfig& feeds, const std::string& day, const std::string& key,
                                const std::string& league_id) {
    const std::string league = league_id.empty() ? "1" : league_id;
    // Both values are encoded, so a "&" or a space in the league setting stays part of its value
    // and cannot add a parameter.
    const json answer = apifootball_get(
        feeds, "/fixtures?date=" + url_encode(day) + "&league=" + url_encode(league) + "&season=2026", key,
        feeds.time_outs.apifootball_day);
    static const std::set<std::string> FINISHED{"FT", "AET", "PEN"};
    GroupDay out;
    for (const json& fixture : list_member(answer, "response")) {
        // A fixture without a status reads as empty text, which is not in the set, so it counts as
        // unfinished.
        if (!FINISHED.count(string_or_empty(path(fixture, {"fixture", "status", "short"})))) continue;
        const std::string home = tournament::_normalize_team(string_or_empty(path(fixture, {"teams", "home", "name"})));
        const std::string away = tournament::_normalize_team(string_or_empty(path(fixture, {"teams", "away", "name"})));
        const auto match = group_match(home, away);
        if (!match) continue;
        const auto goals = storable(home + "–" + away, fixture_goals(path(fixture, {"goals", "home"})),
                                    fixture_goals(path(fixture, {"goals", "away"})), out.skipped);
        if (!goals) continue;
        out.rows.push_back({match->first, match->second, goals->first, goals->second});
    }
    return out;
}

KoDay _fetch_espn_day_ko(const FeedConfig& feeds, const std::string& day, const RankingMap& rankings,
                         const Best3Picks& picks) {
    const json answer = espn_scoreboard(feeds, "dates=" + compact_day(day), feeds.time_outs.espn_ko_day);
    const KoIndex index = ko_index(rankings);
    // Built once, before the loop: picks learned from this answer do not enter it, and those
    // events find their match through the index instead.
    const auto lookup = tournament::_build_ko_lookup(rankings, picks, storage::ko_results_winners());
    // The teams that already have a best-third slot, whichever match it is for.
    std::set<std::string> held;
    for (const auto& [mid, team] : picks) held.insert(team);

    KoDay out;
    for (const json& event : list_member(answer, "events")) {
        const json* competition = first_competition(event);
        if (!competition) continue;
        const bool completed = is_true(path(*competition, {"status", "type", "completed"}));
        const Sides sides = first_sides(*competition);
        if (!sides.home || !sides.away) continue;
        const std::string hn = ko_team(*sides.home), an = ko_team(*sides.away);

        std::optional<int> mid;
        // A pairing that is already known goes before the best-third deduction, which is tried
        // with the home side as opener first and then with the away side.
        if (const auto it = lookup.find({hn, an}); it != lookup.end()) {
            mid = it->second;
        } else if ((mid = best3_match(index, hn, an))) {
            // A team already held for a slot is not learned again, so stored picks win over the
            // feed. The match id stays set all the same, so a finished score is still recorded.
            if (!held.count(an)) out.learned[*mid] = an;
        } else if ((mid = best3_match(index, an, hn))) {
            if (!held.count(hn)) out.learned[*mid] = hn;
        }
        // Placed after the learning on purpose: the pairing of a scheduled match already reveals
        // the third, while goals count only once it is completed.
        if (!mid || !completed) continue;

        const auto goals = storable("duel #" + std::to_string(*mid) + " " + hn + "–" + an,
                                    truncated_goals(member(*sides.home, "score")),
                                    truncated_goals(member(*sides.away, "score")), out.skipped);
        if (!goals) continue;
        const auto [h, a] = *goals;
        const std::string flagged = flagged_winner(*competition);
        // The penalty winner is filled only for a level score: 1–1 with X flagged gives X, 2–1
        // gives empty text. The flag also goes along unchanged, and both names with it, because
        // the goals are in the feed's order of sides.
        out.rows.push_back({*mid, h, a, h == a ? flagged : "", hn, an, flagged});
    }
    return out;
}

// Deduces picks from the pairings alone, played or not. Stored picks are not consulted, so the
// result may repeat or contradict them and the caller has to decide. If two events fill the same
// slot, the later one stays.
Best3Picks _fetch_espn_upcoming_ko(const FeedConfig& feeds, const RankingMap& rankings) {
    const KoIndex index = ko_index(rankings);
    Best3Picks learned;
    // `learned` is declared outside the block so that it survives a failure halfway. Only
    // FeedError is absorbed; any other exception reaches the caller.
    try {
        const json answer =
            espn_scoreboard(feeds, "limit=50&dates=20260629-20260705", feeds.time_outs.espn_upcoming_ko);
        for (const json& event : list_member(answer, "events")) {
            const json* competition = first_competition(event);
            if (!competition) continue;
            const Sides sides = first_sides(*competition);
            if (!sides.home || !sides.away) continue;
            const std::string hn = ko_team(*sides.home), an = ko_team(*sides.away);
            if (const auto mid = best3_match(index, hn, an)) learned[*mid] = an;
            else if (const auto other = best3_match(index, an, hn)) learned[*other] = hn;
        }
    } catch (const FeedError&) {
        // The scheduled round only adds picks; what was found before the failure still holds.
    }
    return learned;
}

Probe probe_espn(const FeedConfig& feeds) {
    try {
        const json answer = espn_scoreboard(feeds, "dates=20221120", feeds.time_outs.probe);
        const json* events = member(answer, "events");
        // An answer without a list of events still counts as a working connection, with 0 events.
        const size_t n = events && events->is_array() ? events->size() : 0;
        return {"ok", std::to_string(n) + " events gevonden"};
    } catch (const FeedError& e) {
        return failed(e);
    }
}

Probe probe_apifootball(const FeedConfig& feeds, const std::string& key) {
    // No request is made without a key, and "skip" keeps this apart from a failed connection.
    if (key.empty()) return {"skip", "Geen sleutel ingevuld"};
    try {
        const json answer = apifootball_get(feeds, "/status", key, feeds.time_outs.probe);
        const json* response = member(answer, "response");
        // Thrown inside the try, so the handler below turns it into a failed probe like any other
        // feed error.
        if (!response || !response->is_object()) throw FeedError("onverwacht antwoord: 'response' ontbreekt");
        // The trim removes the joining space when either name is missing.
        const std::string name = text::trim(string_or_empty(path(*response, {"account", "firstname"})) + " " +
                                            string_or_empty(path(*response, {"account", "lastname"})));
        // With 12 requests used of 100 this reads "12/100"; a figure the answer lacks shows as
        // "?".
        return {"ok", "Verbinding OK — " + count_text(path(*response, {"requests", "current"})) + "/" +
                          count_text(path(*response, {"requests", "limit_day"})) + " req vandaag gebruikt (" + name + ")"};
    } catch (const FeedError& e) {
        return failed(e);
    }
}

}  // namespace kp::sync
