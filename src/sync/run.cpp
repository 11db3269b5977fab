/*
 * Re-reads the tournament day by day and stores what the services report, first the group days,
 * then the knock-out days. Group results are ranked again before the knock-out part starts,
 * because those rankings decide which teams fill the round-of-32 slots. Each day is fetched and
 * stored on its own, so a failure becomes a report line and the remaining days still run. The days
 * must go in calendar order, since picks and winners stored for one day help to place the matches
 * of the next. The run ends by storing the report it returns.
 */
#include "sync/run.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <tuple>

#include "storage/secrets.hpp"
#include "storage/settings.hpp"
#include "storage/sync_store.hpp"
#include "storage/transaction.hpp"
#include "tournament/ko_record.hpp"
#include "tournament/standings.hpp"
#include "tournament/tournament.hpp"
#include "util/clock.hpp"
#include "util/log.hpp"
#include "util/timefmt.hpp"

namespace kp::sync {
namespace {

using storage::ScoreRow;

constexpr const char* NOT_STARTED = "WK 2026 is nog niet begonnen (start 11 juni 2026).";
// The services file a match under their own calendar day, hours behind the pool's clock: there
// the first round-of-32 match is on the last group day, so the knock-out reader starts there.
constexpr const char* FIRST_KO_FEED_DAY = tournament::WC_GRP_END;

// Both ends are included, and a first day after the last gives an empty list. Comparing text works
// because YYYY-MM-DD sorts in date order: 2026-06-11 to 2026-06-13 gives three days.
std::vector<std::string> days(const std::string& first, const std::string& last) {
    std::vector<std::string> out;
    for (auto t = timefmt::parse_date(first); timefmt::date(t) <= last; t += std::chrono::hours(24))
        out.push_back(timefmt::date(t));
    return out;
}

struct RunSettings {
    std::string preferred, key, league_id;
};

// A source or league that isn't stored gets its default here. The key stays empty if it can't be
// read, and read_group_day then leaves API-Football out.
RunSettings read_settings() {
    auto stored = storage::get_setting_vals({"sync_source", "apifootball_api_key", "apifootball_league_id"});
    RunSettings s{stored.count("sync_source") ? stored["sync_source"] : "espn", "",
                  stored.count("apifootball_league_id") ? stored["apifootball_league_id"] : "1"};
    try {
        s.key = storage::unprotect_secret(stored["apifootball_api_key"]);
    } catch (const std::runtime_error& e) {
        // Without a readable key the run still has ESPN; the connection test shows the problem.
        log::error("sync", std::string("API-Football-sleutel onleesbaar: ") + e.what());
    }
    return s;
}

// Carries the source along with the rows, so the report can name the service that really answered.
struct SourcedDay {
    GroupDay day;
    std::string source;
};

// The first source that answers gives the day, even with nothing finished.
SourcedDay read_group_day(const FeedConfig& feeds, const std::string& day, const RunSettings& s) {
    std::vector<std::string> order;
    if (s.preferred == "espn") order = {"espn", "apifootball"};
    if (s.preferred == "apifootball") order = {"apifootball", "espn"};
    // Without a key only ESPN remains, even when API-Football is preferred.
    if (s.key.empty()) std::erase(order, "apifootball");
    // Holds the message of the latest source that failed, which is the one the final throw
    // reports.
    std::string last;
    for (const auto& source : order) {
        try {
            return {source == "espn" ? _fetch_espn_day(feeds, day) : _fetch_apifootball_day(feeds, day, s.key, s.league_id),
                    source};
        } catch (const std::exception& e) {
            last = source + ": " + e.what();
        }
    }
    throw std::runtime_error("Alle bronnen mislukt: " + last);
}

// The team of a match's first slot in the real bracket, when known.
std::optional<std::string> first_slot_team(int mid, const RankingMap& rankings, const WinnerMap& winners) {
    // A round-of-32 slot is filled from the group rankings; in a later round the first slot
    // belongs to the winner of match src1, known only once that result is stored.
    if (const auto* r32 = tournament::r32_match(mid)) return tournament::_resolve_src(r32->src1, rankings);
    if (const auto m = tournament::ko_match(mid))
        if (const auto it = winners.find(m->src1); it != winners.end()) return it->second;
    return std::nullopt;
}

// The record a finished row states, goals and teams in slot order (the feed may list the
// second-slot team as home).
struct Stated {
    KoRecord record;
    std::string first, second;
};

// The side the feed flags goes through, else the side that scored more; absent when the row names
// no winner (level, no shoot-out winner).
std::optional<Stated> stated(const KoRow& row, const std::optional<std::string>& first_slot) {
    // The flag comes before the goals: a 1-1 decided on penalties has a winner that the score
    // can't show.
    std::string winner = row.flagged;
    if (winner.empty() && row.home_goals > row.away_goals) winner = row.home_team;
    if (winner.empty() && row.away_goals > row.home_goals) winner = row.away_team;
    if (winner.empty()) return std::nullopt;
    // If the first slot is A and the feed lists B-A as 1-2, the record becomes 2-1 with A first.
    // With an unknown slot the feed's order stands. Winner and penalty winner are names, so they
    // need no swapping.
    const bool swapped = first_slot && *first_slot == row.away_team && *first_slot != row.home_team;
    if (swapped)
        return Stated{{row.away_goals, row.home_goals, row.penalty_winner, winner}, row.away_team, row.home_team};
    return Stated{{row.home_goals, row.away_goals, row.penalty_winner, winner}, row.home_team, row.away_team};
}

// Returns the combined picks, so the caller goes on with what is now stored.
Best3Picks merge_picks(const Best3Picks& learned) {
    return storage::write_transaction([&](storage::Db& db) { return storage::merge_best3_picks(db, learned); });
}

// The source is named only in a run without errors. Otherwise the full number of errors is given
// but just the first two are quoted: three errors read "3 fout(en): a; b".
std::string report_line(int count, const std::vector<std::string>& errors, const std::string& label) {
    if (errors.empty()) return fmt::format("{} uitslagen bijgewerkt via {}.", count, source_label(label));
    std::string first_two = errors[0];
    if (errors.size() > 1) first_two += "; " + errors[1];
    return fmt::format("{} uitslagen bijgewerkt. {} fout(en): {}", count, errors.size(), first_two);
}

}  // namespace

std::string source_label(const std::string& code) {
    if (code == "espn") return "ESPN";
    if (code == "apifootball") return "API-Football";
    return code;
}

SyncOutcome run_sync(const FeedConfig& feeds) {
    // Taken once, so a run that passes midnight keeps the same last day throughout.
    const std::string today = timefmt::date(clock::now());
    const RunSettings settings = read_settings();
    if (today < tournament::WC_START) {
        storage::write_sync_report(timefmt::iso(clock::now()), NOT_STARTED);
        return {0, NOT_STARTED};
    }

    // All group days share this stamp; each knock-out day that is stored replaces it, and the
    // final value goes with the report.
    std::string stamp = timefmt::iso(clock::now());
    int count = 0;
    std::vector<std::string> errors;
    // Starts as the preference and becomes the source of the latest group day that answered.
    std::string label = settings.preferred;

    for (const auto& day : days(tournament::WC_START, std::min<std::string>(today, tournament::WC_GRP_END))) {
        try {
            const SourcedDay got = read_group_day(feeds, day, settings);
            label = got.source;
            // One transaction per day, so days already stored survive a later failure. The count
            // follows the write and leaves out a day that couldn't be stored.
            storage::write_transaction([&](storage::Db& db) { storage::store_match_results_at(db, got.day.rows, stamp); });
            count += int(got.day.rows.size());
            // A skipped match counts as an error in the report, although the other rows of its day
            // are stored.
            for (const auto& line : got.day.skipped) errors.push_back("Grp " + day + ": " + line);
        } catch (const std::exception& e) {
            errors.push_back("Grp " + day + ": " + e.what());
        }
    }

    // Must follow all group days and precede the reading of the rankings below. It stands outside
    // the per-day handling, so a failure here ends the run without a report.
    storage::write_transaction([](storage::Db& db) { storage::rerank_group_results(db); });

    if (today > tournament::WC_GRP_END) {
        const RankingMap rankings = storage::get_group_results();
        Best3Picks picks = storage::read_best3(storage::BEST3_PICKS);
        // Picks from the scheduled pairings are merged before the day loop, so the first knock-out
        // day is already read with them. If none are found, the stored picks are used.
        if (const Best3Picks upcoming = _fetch_espn_upcoming_ko(feeds, rankings); !upcoming.empty())
            picks = merge_picks(upcoming);

        for (const auto& day : days(FIRST_KO_FEED_DAY, std::min<std::string>(today, tournament::WC_KO_END))) {
            try {
                const KoDay got = _fetch_espn_day_ko(feeds, day, rankings, picks);
                // Taken after the fetch, so it marks when the day's answer was in hand.
                const std::string day_stamp = timefmt::iso(clock::now());
                // The picks are read, merged and written back without another writer between.
                const auto [merged, written, skipped] = storage::write_transaction([&](storage::Db& db) {
                    const Best3Picks merged = got.learned.empty() ? picks : storage::merge_best3_picks(db, got.learned);
                    // Read before this day's records are stored, so it holds the winners known up
                    // to then.
                    const WinnerMap winners = storage::ko_results_winners(db);
                    KoMap records;
                    int written = 0;
                    std::vector<std::string> skipped = got.skipped;
                    for (const KoRow& row : got.rows) {
                        const auto s = stated(row, first_slot_team(row.mid, rankings, winners));
                        // A row without a winner is passed over without a report line, and nothing
                        // is stored for it.
                        if (!s) continue;
                        // A feed that flags the side that lost (or a stranger) contradicts itself.
                        const auto checked = tournament::check_ko_record(row.mid, s->record, s->first, s->second);
                        if (!checked) {
                            // A refused record costs only its own match: the reason goes into the
                            // report and the loop goes on.
                            skipped.push_back("uitslag overgeslagen: " + checked.reason());
                            continue;
                        }
                        records[row.mid] = s->record;
                        ++written;
                    }
                    storage::store_ko_results_at(db, records, day_stamp);
                    return std::tuple{merged, written, skipped};
                });
                // Picks, count and stamp change only once the transaction has returned, so a day
                // that throws leaves them as the previous day set them.
                picks = merged;
                count += written;
                stamp = day_stamp;
                for (const auto& line : skipped) errors.push_back("KO " + day + ": " + line);
            } catch (const std::exception& e) {
                errors.push_back("KO " + day + ": " + e.what());
            }
        }
    }

    const std::string report = report_line(count, errors, label);
    storage::write_sync_report(stamp, report);
    return {count, report};
}

}  // namespace kp::sync
