// Where the program's files are; fixed once at start-up (host/config) before any thread starts.
#pragma once
#include <string>

namespace kp {

struct Paths {
    std::string base_dir;     // program directory: static/ and templates/ live here
    std::string machine_dir;  // machine data directory: port.cfg, logs, key files
    std::string data_dir;     // where kopbalpot.db lives
    std::string db_path;
};

const Paths& paths();
void set_paths(Paths p);

// Creates a missing directory (with its parents) readable by the owner only (0700): the machine
// data directory holds keys, logs and, packaged, the database. An existing one is left as it is.
void create_private_directory(const std::string& dir);
// Creates a missing file empty with mode 0600, so whatever later writes it starts private.
void create_private_file(const std::string& file);

}  // namespace kp
