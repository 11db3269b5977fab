// Writes of the result synchronisation and its settings page: feed results with the run's time
// stamp, best-third merges, the report, the page's settings and the reset of all results.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "storage/predictions.hpp"
#include "tournament/types.hpp"

namespace kp::storage {

class Db;  // storage/db.hpp

// Upserts inside the caller's block with the given updated_at (one run shares one stamp).
void store_match_results_at(Db& db, const std::vector<ScoreRow>& rows, const std::string& stamp);
void store_ko_results_at(Db& db, const KoMap& records, const std::string& stamp);

// Overlays `learned` on the stored best3_picks (unreadable counts as none) and writes the result
// back; returns it. Call inside a BEGIN IMMEDIATE block so no concurrent change is lost.
Best3Picks merge_best3_picks(Db& db, const Best3Picks& learned);

// last_sync and last_sync_result in one block, or inside the caller's.
void write_sync_report(const std::string& stamp, const std::string& line);
void write_sync_report(Db& db, const std::string& stamp, const std::string& line);

// The settings form of the sync page; the key is stored protected, and only when given.
struct SyncSettings {
    bool enabled = false;
    std::string interval, source, league_id;
    std::optional<std::string> api_key;
};
// Logged for the administrator with the keys that change; the API key only as changed.
void store_sync_settings(const SyncSettings& s);

// conn_test_results (JSON text) and conn_test_time in one block.
void store_conn_test(const std::string& results_json, const std::string& time);

// Deletes every stored result and the best-third picks, unless automatic synchronisation is on
// at that moment (checked in the same transaction); false when refused. Logged with the counts.
bool reset_results_unless_auto_sync();

}  // namespace kp::storage
