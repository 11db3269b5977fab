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

}  // namespace kp
