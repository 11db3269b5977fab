// Clients of the two result services: one calendar day's finished matches in the pool's terms,
// best-third slots learned from the published pairings, and the two connection probes.
#pragma once
#include <chrono>
#include <string>
#include <vector>

#include "storage/predictions.hpp"
#include "tournament/types.hpp"

namespace kp::sync {

// How long each request may take, redirects included. Tests that show a time-out shorten them
// in process; nothing else sets them.
struct FeedTimeOuts {
    std::chrono::milliseconds espn_day = std::chrono::seconds(10);
    std::chrono::milliseconds espn_ko_day = std::chrono::seconds(12);
    std::chrono::milliseconds espn_upcoming_ko = std::chrono::seconds(12);
    std::chrono::milliseconds apifootball_day = std::chrono::seconds(12);
    std::chrono::milliseconds probe = std::chrono::seconds(8);
};

// Scheme and host (and port) of each service, fixed at start-up, and the time-outs.
struct FeedConfig {
    std::string espn_url;
    std::string apifootball_url;
    FeedTimeOuts time_outs;
};

// KOPBALPOT_ESPN_URL and KOPBALPOT_APIFOOTBALL_URL, else the public addresses. Throws
// std::invalid_argument for a value that is not http(s)://host[:port].
FeedConfig feeds_from_environment();
FeedConfig feeds_from(const std::string& espn_url, const std::string& apifootball_url);

// One day's finished group matches, goals 0 to MAX_GOALS, and a line for each finished match
// left out because the feed gave it goals outside that range.
struct GroupDay {
    std::vector<storage::ScoreRow> rows;
    std::vector<std::string> skipped;
};

// A knock-out match as the feed lists it: home and away in the feed's order, canonical names,
// goals 0-30; the side the feed flags as going through, and the penalty winner (that side on
// level goals), each empty when there is none.
struct KoRow {
    int mid = 0;
    int home_goals = 0, away_goals = 0;
    std::string penalty_winner, home_team, away_team, flagged;
    bool operator==(const KoRow&) const = default;
};

struct KoDay {
    std::vector<KoRow> rows;
    Best3Picks learned;
    std::vector<std::string> skipped;  // as in GroupDay
};

// Days are YYYY-MM-DD. The day readers throw FeedError when the service fails or its answer as a
// whole is unusable; a bad event in an answer is skipped, silently unless it is a finished match
// with goals out of range.
GroupDay _fetch_espn_day(const FeedConfig& feeds, const std::string& day);
GroupDay _fetch_apifootball_day(const FeedConfig& feeds, const std::string& day, const std::string& key,
                                const std::string& league_id);
// Also reads the stored knock-out winners, so later rounds are found once earlier ones are stored.
KoDay _fetch_espn_day_ko(const FeedConfig& feeds, const std::string& day, const RankingMap& rankings,
                         const Best3Picks& picks);
// Picks learned from the scheduled round of 32; never fails, returns what it found.
Best3Picks _fetch_espn_upcoming_ko(const FeedConfig& feeds, const RankingMap& rankings);

struct Probe {
    std::string status;  // "ok", "fail" or "skip"
    std::string message;
    bool operator==(const Probe&) const = default;
};
Probe probe_espn(const FeedConfig& feeds);
// ("skip", "Geen sleutel ingevuld") without a request when the key is empty.
Probe probe_apifootball(const FeedConfig& feeds, const std::string& key);

}  // namespace kp::sync
