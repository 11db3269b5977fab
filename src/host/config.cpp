#include "host/config.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "util/files.hpp"
#include "util/password.hpp"
#include "util/text.hpp"

namespace kp::host {

namespace fs = std::filesystem;

namespace {

std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

bool env_set(const char* name) { return std::getenv(name) != nullptr; }

std::string executable_dir() {
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::current_path().string() : exe.parent_path().string();
}

int parse_port(const std::string& value, const std::string& source) {
    const auto n = text::parse_int(value);
    const bool digits_only = !value.empty() && value.find_first_not_of("0123456789") == std::string::npos;
    if (!n || !digits_only || *n < 1 || *n > 65535)
        throw ConfigError("Ongeldige poort in " + source + ": \"" + value + "\" (verwacht een getal van 1 tot en met 65535).");
    return int(*n);
}

}  // namespace

std::string machine_data_dir() {
    if (env_set("PROGRAMDATA")) return (fs::path(env("PROGRAMDATA")) / "Kopbalpot").string();
    if (!env("XDG_DATA_HOME").empty()) return (fs::path(env("XDG_DATA_HOME")) / "Kopbalpot").string();
    return (fs::path(env("HOME").empty() ? "." : env("HOME")) / ".local" / "share" / "Kopbalpot").string();
}

int resolve_port(const std::string& machine_dir) {
    std::string value = "5000", source = "de standaardwaarde";
    const fs::path cfg = fs::path(machine_dir) / "port.cfg";
    // Missing or unreadable (a folder, no permission): the default stands.
    std::error_code ignored;
    if (const auto content = files::read(cfg.string(), ignored)) {
        value = text::trim(*content);
        source = cfg.string();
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
    c.paths.data_dir = !env("KOPBALPOT_DATA_DIR").empty() ? env("KOPBALPOT_DATA_DIR")
                       : c.packaged                        ? c.paths.machine_dir
                                                           : c.paths.base_dir;
    c.paths.db_path = (fs::path(c.paths.data_dir) / "kopbalpot.db").string();
    c.port = resolve_port(c.paths.machine_dir);
    if (env_set("HOST") && !env("HOST").empty()) c.host = env("HOST");
    c.debug = env("DEBUG") == "1";
    for (const auto& a : args)
        if (a == "--no-ui") c.no_ui = true;
    c.tls_cert = env("KOPBALPOT_TLS_CERT");
    c.tls_key = env("KOPBALPOT_TLS_KEY");
    if (c.tls_cert.empty() != c.tls_key.empty())
        throw ConfigError("KOPBALPOT_TLS_CERT en KOPBALPOT_TLS_KEY horen samen: geef beide of geen van beide.");
    return c;
}

std::string network_site_address(const Config& c, const std::string& lan_address) {
    std::string host = c.host;
    if (host == "0.0.0.0" || host == "::") host = lan_address;
    if (host.empty() || host == "127.0.0.1" || host == "::1" || host == "localhost") host = "localhost";
    if (host.find(':') != std::string::npos) host = "[" + host + "]";
    return std::string(c.tls_cert.empty() ? "http" : "https") + "://" + host + ":" + std::to_string(c.port) + "/";
}

Secret deployment_secret(const char* env_name, const std::string& machine_dir, const std::string& file_name, size_t length) {
    if (!env(env_name).empty()) return {env(env_name), ""};
    const fs::path file = fs::path(machine_dir) / file_name;
    if (std::ifstream in{file}) {
        std::string v;
        std::getline(in, v);
        v = text::trim(v);
        if (!v.empty()) return {v, file.string()};
    }
    create_private_directory(machine_dir);
    const std::string v = password::random(length);
    // Created 0600 from the start, so the secret is never readable by others, not even briefly.
    files::Descriptor fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600));
    if (!fd) throw std::runtime_error("kan " + file.string() + " niet schrijven");
    ::fchmod(fd.get(), 0600);
    const std::string line = v + "\n";
    const bool ok = ::write(fd.get(), line.data(), line.size()) == ssize_t(line.size()) && fd.close();
    if (!ok) throw std::runtime_error("kan " + file.string() + " niet schrijven");
    return {v, file.string()};
}

}  // namespace kp::host
