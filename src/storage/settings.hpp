// The key/value settings store and the few typed readers of its structured values.
#pragma once
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tournament/types.hpp"

namespace kp::storage {

class Db;  // storage/db.hpp

// Each comes in two forms: on a connection of its own, or inside a caller's block.
std::string get_setting_val(const std::string& key, const std::string& def = "");
std::string get_setting_val(Db& db, const std::string& key, const std::string& def = "");
// Several settings in one read: key -> stored value, only for keys that have a row.
std::map<std::string, std::string> get_setting_vals(const std::vector<std::string>& keys);
std::map<std::string, std::string> get_setting_vals(Db& db, const std::vector<std::string>& keys);
void save_setting_val(const std::string& key, const std::string& value);
void save_setting_val(Db& db, const std::string& key, const std::string& value);
// Several settings in one transaction: all of them or none.
void save_setting_vals(const std::vector<std::pair<std::string, std::string>>& values);
// Reads a value (def when the key has no row), changes it and writes it back in one BEGIN IMMEDIATE
// transaction, so a change committed by another writer meanwhile is never lost. `change` returns
// the new value, or absent to leave the row as it is.
void update_setting_val(const std::string& key, const std::string& def,
                        const std::function<std::optional<std::string>(const std::string&)>& change);

// Session generations. A session carries the generation it began in; raising the number ends every
// session begun before. Settings, so that a restored backup brings them along; absent means 0.
inline constexpr const char* ADMIN_SESSION_GEN = "admin_session_gen";
std::string participant_session_gen_key(long long pid);  // session_gen_pid_<pid>
struct SessionGens {
    long long admin = 0, participant = 0;
};
// The administrator's generation and, when pid is given, that participant's; one read.
SessionGens get_session_gens(std::optional<long long> pid);
// Adds one in a single statement, so that two raises at once both count; inside the caller's block.
void raise_session_gen(Db& db, const std::string& key);
void raise_session_gen(const std::string& key);

// The thirteen keys of the points table with their default values, in seeding order.
const std::vector<std::pair<std::string, long long>>& DEFAULT_PTS();
// The keys init_db seeds, with their defaults, in seeding order.
const std::vector<std::pair<std::string, std::string>>& seeded_settings();

// The real bracket's best-third picks, and a participant's own choices.
inline constexpr const char* BEST3_PICKS = "best3_picks";
std::string participant_best3_key(long long pid);

// Best-third picks read as numeric match ids; unreadable text gives {}.
// A stored best-third choice: absent when the text is not a JSON object; members that are no
// match id or no text are left out.
std::optional<Best3Picks> parse_best3(const std::string& text);
Best3Picks read_best3(const std::string& key);
Best3Picks read_best3(Db& db, const std::string& key);
// Writes picks as a JSON object with decimal-text keys, replacing the whole value.
void write_best3(const std::string& key, const Best3Picks& picks);
void write_best3(Db& db, const std::string& key, const Best3Picks& picks);
// Adds the picks of slots that have none yet, read, merged and written in one BEGIN IMMEDIATE
// transaction. A stored value that cannot be read is left as it is, and false returned.
bool add_missing_best3(const std::string& key, const Best3Picks& picks);
// The administrator's automatic assignment: replaces best3_picks and logs every slot it changes.
void store_assigned_best3(const Best3Picks& picks);

// The built-in brand text seeded into the settings.
extern const char* const DEFAULT_LOGO_TEXT;

}  // namespace kp::storage
