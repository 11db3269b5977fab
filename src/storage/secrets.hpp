// Protection at rest of the outside services' passwords (smtp_pass, apifootball_api_key).
#pragma once
#include <string>

namespace kp::storage {

// "enc1:" + base64(nonce || secretbox) under the key in credentials.key (created 0600 on first use).
std::string protect_secret(const std::string& plain);
// Plain text of a protected value; a value without the prefix is an older plain value, returned as is.
// Throws std::runtime_error when a protected value does not open under this machine's key.
std::string unprotect_secret(const std::string& stored);

// smtp_pass and apifootball_api_key: the settings kept protected at rest.
bool is_secret_setting(const std::string& key);

// Reads and writes a credential setting through the protection.
std::string get_secret_setting(const std::string& key);
void save_secret_setting(const std::string& key, const std::string& plain);

}  // namespace kp::storage
