// The key/value settings store and the few typed readers of its structured values.
#pragma once
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tournament/types.hpp"

namespace SQLite {
class Database;
}

namespace kp::storage {

std::string get_setting_val(const std::string& key, const std::string& def = "");
// Several settings in one read: key -> stored value, only for keys that have a row.
std::map<std::string, std::string> get_setting_vals(const std::vector<std::string>& keys);
void save_setting_val(const std::string& key, const std::string& value);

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
void raise_session_gen(SQLite::Database& db, const std::string& key);
void raise_session_gen(const std::string& key);

// The keys init_db seeds, with their defaults, in seeding order.
const std::vector<std::pair<std::string, std::string>>& seeded_settings();

// `best3_picks` or `ko_best3_pid_<pid>` read as numeric match ids; unreadable text gives {}.
Best3Picks read_best3(const std::string& key);
// Writes picks as a JSON object with decimal-text keys, replacing the whole value.
void write_best3(const std::string& key, const Best3Picks& picks);

// The built-in brand text and 24x24 logo (a PNG data URL) seeded into the settings.
extern const char* const DEFAULT_LOGO_TEXT;
const std::string& default_logo_url();

}  // namespace kp::storage
