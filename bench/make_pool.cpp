// make_pool <db_path> <participants> <none|groups|all>: writes a synthetic pool for the page benchmarks.
#include <sodium.h>

#include <filesystem>
#include <iostream>
#include <string>

#include "pool.hpp"
#include "util/paths.hpp"

int main(int argc, char** argv) {
    if (argc != 4 || sodium_init() < 0) {
        std::cerr << "gebruik: make_pool <db_path> <deelnemers> <none|groups|all>\n";
        return 2;
    }
    const std::string mode = argv[3];
    const auto results = mode == "all" ? kp::bench::Results::All : mode == "groups" ? kp::bench::Results::Groups : kp::bench::Results::None;
    const std::filesystem::path db = std::filesystem::absolute(argv[1]);
    kp::set_paths({db.parent_path().string(), db.parent_path().string(), db.parent_path().string(), db.string()});
    kp::bench::make_pool(std::stoi(argv[2]), results);
    return 0;
}
