// A fresh data directory with an initialised database for one test.
#pragma once
#include <filesystem>
#include <random>
#include <string>

#include "storage/schema.hpp"
#include "util/paths.hpp"

namespace kp::testing {

class TempDir {
public:
    TempDir() {
        std::random_device rd;
        path_ = std::filesystem::temp_directory_path() / ("kp-test-" + std::to_string(rd()) + std::to_string(rd()));
        std::filesystem::create_directories(path_);
    }
    ~TempDir() {
        // With an error code, a failed removal leaves files behind instead of throwing, which in a
        // destructor would end the test process.
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    // A copy would hold the same path, and whichever went first would delete the directory under
    // the other.
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::string str() const { return path_.string(); }

private:
    std::filesystem::path path_;
};

// Points paths() at a temporary directory; init_db() when asked.
class TempDb {
public:
    explicit TempDb(bool init = true) {
        Paths p;
        p.base_dir = KOPBALPOT_SOURCE_DIR;
        p.machine_dir = dir_.str();
        p.data_dir = dir_.str();
        p.db_path = dir_.str() + "/kopbalpot.db";
        set_paths(p);
        // Takes no path, so set_paths() has to come first.
        if (init) storage::init_db();
    }
    const TempDir& dir() const { return dir_; }
    std::string db_path() const { return dir_.str() + "/kopbalpot.db"; }

private:
    // Built before the constructor body runs, so the directory already exists when the paths are
    // set.
    TempDir dir_;
};

}  // namespace kp::testing
