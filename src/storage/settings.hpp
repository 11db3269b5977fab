// The key/value settings store and the few typed readers of its structured values.
#pragma once
#include <map>
#include <string>
#include <vector>
#include <utility>
#include <vector>

#include "tournament/types.hpp"

namespace kp::storage {

std::string get_setting_val(const std::string& key, const std::string& def = "");
// Several settings in one read: key -> stored value, only for keys that have a row.
std::map<std::string, std::string> get_setting_vals(const std::vector<std::string>& keys);
void save_setting_val(const std::string& key, const std::string& value);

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
