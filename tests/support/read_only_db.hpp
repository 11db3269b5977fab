// While alive, every new SQLite connection opens the database file read-only, as a read-only file
// or medium gives it: reads work, every write fails with SQLITE_READONLY. File modes cannot do
// this for tests that run as root, so the default VFS is wrapped instead.
#pragma once
#include <sqlite3.h>

#include <stdexcept>

#include "storage/db.hpp"

namespace kp::testing {

class ReadOnlyDatabase {
public:
    ReadOnlyDatabase() {
        base() = sqlite3_vfs_find(nullptr);
        vfs_ = *base();
        vfs_.zName = "kp-read-only";
        vfs_.xOpen = &open;
        if (sqlite3_vfs_register(&vfs_, /*makeDflt=*/1) != SQLITE_OK) throw std::runtime_error("vfs");
        // A connection kept from before would still write.
        storage::close_idle_connections();
    }
    ~ReadOnlyDatabase() {
        storage::close_idle_connections();
        sqlite3_vfs_unregister(&vfs_);
        sqlite3_vfs_register(base(), 1);
    }
    ReadOnlyDatabase(const ReadOnlyDatabase&) = delete;
    ReadOnlyDatabase& operator=(const ReadOnlyDatabase&) = delete;

private:
    static sqlite3_vfs*& base() {
        static sqlite3_vfs* vfs = nullptr;
        return vfs;
    }
    static int open(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* out_flags) {
        if (flags & SQLITE_OPEN_MAIN_DB) flags = (flags & ~(SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE)) | SQLITE_OPEN_READONLY;
        return base()->xOpen(base(), name, file, flags, out_flags);
    }

    sqlite3_vfs vfs_{};
};

}  // namespace kp::testing
