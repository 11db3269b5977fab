// Start-up configuration: directories, port, listen address, modes and the deployment secrets.
#pragma once
#include <stdexcept>
#include <string>
#include <vector>

#include "util/paths.hpp"

namespace kp::host {

// A configuration value that keeps the server from starting; the message names source and value.
struct ConfigError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct Config {
    Paths paths;
    bool packaged = false;
    int port = 5000;
    std::string host = "0.0.0.0";
    bool debug = false;
    bool no_ui = false;
    std::string tls_cert, tls_key;  // PEM files; both or neither
};

// Reads the environment and the command line (only --no-ui means something).
Config load_config(const std::vector<std::string>& args);
// The port from PORT over port.cfg over 5000; throws ConfigError for a value that is no port.
int resolve_port(const std::string& machine_dir);
// Machine data directory: PROGRAMDATA/Kopbalpot, else the system's default root
// (host::default_data_root) joined with Kopbalpot.
std::string machine_data_dir();
// The site address that a second copy opens for the running one: the port from port.cfg, or 5000
// when the file is missing, unreadable or holds no port. PORT plays no part: the running copy may
// have been started with another environment.
std::string running_instance_site(const std::string& machine_dir);

// The site address that colleagues on the network can open, path "/": the LAN address when the
// server listens on every interface, the listen address when it names one, localhost for loopback
// or a machine without a LAN address; https when a certificate is configured.
std::string network_site_address(const Config& c, const std::string& lan_address);

// A deployment secret from the environment, or else one generated once and kept in a private file.
struct Secret {
    std::string value;
    std::string file;  // where a generated value is kept; empty when it came from the environment
};
Secret deployment_secret(const char* env_name, const std::string& machine_dir, const std::string& file_name, size_t length);

}  // namespace kp::host
