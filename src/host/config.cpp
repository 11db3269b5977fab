/*
 * Gathers the start-up settings from defaults, port.cfg, environment variables and the argument
 * list, and builds site addresses from them. load_config settles the machine directory first,
 * because the port and, in a packaged build, the default data directory depend on it. A bad port
 * or half a TLS pair ends in a ConfigError, whereas running_instance_site falls back to 5000.
 * Secrets stay outside Config: deployment_secret finds or creates them on its own.
 */
#include "host/config.hpp"

#include <filesystem>
#include <optional>
#include <stdexcept>

#include "host/platform.hpp"
#include "util/files.hpp"
#include "util/password.hpp"
#include "util/system.hpp"
#include "util/text.hpp"

namespace kp::host {

namespace fs = std::filesystem;

namespace {

// Unset and empty look the same here; callers that must tell them apart use env_set.
std::string env(const char* name) { return sys::env(name).value_or(""); }

bool env_set(const char* name) { return sys::env(name).has_value(); }

std::optional<int> as_port(const std::string& value) {
    const auto n = text::parse_int(value);
    // Refuses signs and inner blanks such as "+80", whatever parse_int makes of them.
    const bool digits_only = !value.empty() && value.find_first_not_of("0123456789") == std::string::npos;
    if (!n || !digits_only || *n < 1 || *n > 65535) return std::nullopt;
    return int(*n);
}

int parse_port(const std::string& value, const std::string& source) {
    if (const auto port = as_port(value)) return *port;
    throw ConfigError("Ongeldige poort in " + source + ": \"" + value + "\" (verwacht een getal van 1 tot en met 65535).");
}

// The trimmed content of port.cfg; absent when it is missing or cannot be read (a folder, no
// permission).
std::optional<std::string> port_file(const std::string& machine_dir) {
    std::error_code ignored;
    const auto content = files::read((files::to_path(machine_dir) / "port.cfg").string(), ignored);
    if (!content) return std::nullopt;
    return text::trim(*content);
}

}  // namespace

std::string machine_data_dir() {
    return (files::to_path(env_set("PROGRAMDATA") ? env("PROGRAMDATA") : default_data_root()) / "Kopbalpot").string();
}

int resolve_port(const std::string& machine_dir) {
    // Value and source change together, so the error names the place the bad port came from. Only
    // the last value is parsed: with PORT set, the content of port.cfg is never checked.
    std::string value = "5000", source = "de standaardwaarde";
    // Missing or unreadable: the default stands.
    if (const auto content = port_file(machine_dir)) {
        value = *content;
        source = (files::to_path(machine_dir) / "port.cfg").string();
    }
    if (env_set("PORT")) {
        value = text::trim(env("PORT"));
        source = "PORT";
    }
    return parse_port(value, source);
}

Config load_config(const std::vector<std::string>& args) {
    Config c;
#ifdef KOPBALPOT_PACKAGED
    c.packaged = true;
#endif
    c.paths.machine_dir = machine_data_dir();
    c.paths.base_dir = c.packaged ? executable_dir() : std::string(KOPBALPOT_SOURCE_DIR);
    // KOPBALPOT_DATA_DIR moves the data only; port.cfg is still sought in the machine directory.
    c.paths.data_dir = !env("KOPBALPOT_DATA_DIR").empty() ? env("KOPBALPOT_DATA_DIR")
                       : c.packaged                        ? c.paths.machine_dir
                                                           : c.paths.base_dir;
    c.paths.db_path = (files::to_path(c.paths.data_dir) / "kopbalpot.db").string();
    c.port = resolve_port(c.paths.machine_dir);
    if (env_set("HOST") && !env("HOST").empty()) c.host = env("HOST");
    c.debug = env("DEBUG") == "1";
    for (const auto& a : args)
        if (a == "--no-ui") c.no_ui = true;
    c.tls_cert = env("KOPBALPOT_TLS_CERT");
    c.tls_key = env("KOPBALPOT_TLS_KEY");
    // True when exactly one is empty, so past this point tls_cert alone tells whether TLS is
    // configured.
    if (c.tls_cert.empty() != c.tls_key.empty())
        throw ConfigError("KOPBALPOT_TLS_CERT en KOPBALPOT_TLS_KEY horen samen: geef beide of geen van beide.");
    return c;
}

std::string running_instance_site(const std::string& machine_dir) {
    const auto port = as_port(port_file(machine_dir).value_or("5000"));
    return "http://localhost:" + std::to_string(port.value_or(5000)) + "/";
}

std::string network_site_address(const Config& c, const std::string& lan_address) {
    std::string host = c.host;
    // A wildcard is no address to visit. This goes before the localhost test, which also catches
    // an empty lan_address.
    if (host == "0.0.0.0" || host == "::") host = lan_address;
    if (host.empty() || host == "127.0.0.1" || host == "::1" || host == "localhost") host = "localhost";
    // A colon marks an IPv6 address, which needs brackets to keep its colons apart from the
    // port's.
    if (host.find(':') != std::string::npos) host = "[" + host + "]";
    return std::string(c.tls_cert.empty() ? "http" : "https") + "://" + host + ":" + std::to_string(c.port) + "/";
}

// The environment wins, then the kept file, then a new random value. The second member returned is
// the file's path, empty when the environment supplied the secret.
Secret deployment_secret(const char* env_name, const std::string& machine_dir, const std::string& file_name, size_t length) {
    if (!env(env_name).empty()) return {env(env_name), ""};
    const std::string file = (files::to_path(machine_dir) / file_name).string();
    std::error_code error;
    if (const auto kept = files::read(file, error)) {
        // Only the first line counts; without a newline, find gives npos and the whole text is
        // taken. If that line is blank, a new secret replaces the file.
        const std::string v = text::trim(kept->substr(0, kept->find('\n')));
        if (!v.empty()) return {v, file};
    } else if (error != std::errc::no_such_file_or_directory) {
        // A kept secret that cannot be read is not replaced: that would change it unasked.
        throw std::runtime_error("kan " + file + " niet lezen: " + error.message());
    }
    create_private_directory(machine_dir);
    const std::string v = password::random(length);
    // files::replace creates it private, so the secret is never readable by others, not even briefly.
    if (!files::replace(file, v + "\n", error)) throw std::runtime_error("kan " + file + " niet schrijven: " + error.message());
    return {v, file};
}

}  // namespace kp::host
