// make_pool <db_path> <participants> <none|groups|all|played <YYYY-MM-DDTHH:MM>>: writes a synthetic
// pool for the page benchmarks; "played" keeps the group results of the matches kicked off before
// the moment (local time), as a pool stands on that day.
#include <sodium.h>

#include <filesystem>
#include <iostream>
#include <string>

#include "pool.hpp"
#include "util/paths.hpp"

int main(int argc, char** argv) {
    const std::string mode = argc > 3 ? argv[3] : "";
    if (argc != (mode == "played" ? 5 : 4) || sodium_init() < 0) {
        std::cerr << "gebruik: make_pool <db_path> <deelnemers> <none|groups|all|played <JJJJ-MM-DDTUU:MM>>\n";
        return 2;
    }
    const auto results = mode == "all"      ? kp::bench::Results::All
                         : mode == "groups" ? kp::bench::Results::Groups
                         : mode == "played" ? kp::bench::Results::Played
                                            : kp::bench::Results::None;
    std::string before = mode == "played" ? argv[4] : "";
    if (before.size() > 10 && before[10] == 'T') before[10] = ' ';
    const std::filesystem::path db = std::filesystem::absolute(argv[1]);
    kp::set_paths({db.parent_path().string(), db.parent_path().string(), db.parent_path().string(), db.string()});
    kp::bench::make_pool(std::stoi(argv[2]), results, before);
    return 0;
}
