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

// Creates a missing directory (with its parents) that only its owner can open (0700; on Windows
// an access list of the user, SYSTEM and the Administrators, which what is made in it inherits):
// the machine data directory holds keys, logs and, packaged, the database. An existing one is
// left as it is. (Defined with the files, util/files_*.cpp.)
void create_private_directory(const std::string& dir);
// Creates a missing file empty and private (0600), so whatever later writes it starts private.
void create_private_file(const std::string& file);

}  // namespace kp
