// The twelve tables: creation, migration of older databases and seeding of the settings; the
// version of the tables the pool's rankings are computed from.
#pragma once
#include <optional>
#include <vector>

namespace kp::storage {

class Db;  // storage/db.hpp

// Creation, migration and seeding, each block on its own connection; run once at start-up.
void init_db();

// The tables whose every committed change raises the pool version.
const std::vector<const char*>& versioned_tables();
inline constexpr size_t NUM_VERSIONED_TABLES = 8;

// Changes with every committed change of a versioned table, from any connection or process, and
// with every change of the schema, which a restore through SQLite's backup interface (sqlite3's
// .restore) makes too; with nothing else.
struct PoolVersion {
    long long changes = 0;
    long long schema = 0;
    bool operator==(const PoolVersion&) const = default;
};
// Absent when the database no longer guarantees that (a versioned table lost its triggers).
std::optional<PoolVersion> read_pool_version(Db& db);

}  // namespace kp::storage
