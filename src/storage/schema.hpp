// The twelve tables: creation, migration of older databases and seeding of the settings; the
// version of the tables the pool's rankings are computed from.
#pragma once
#include <array>
#include <cstddef>
#include <optional>
#include <vector>

namespace kp::storage {

class Db;  // storage/db.hpp

// The tables whose every committed change raises the pool version.
const std::vector<const char*>& versioned_tables();
inline constexpr size_t NUM_VERSIONED_TABLES = 8;

// Creation, migration and seeding, each block on its own connection; run once at start-up.
void init_db();

// Changes with every committed change of a versioned table, from any connection or process, and
// with every change of the schema, which a restore through SQLite's backup interface (sqlite3's
// .restore) makes too; with nothing else.
struct PoolVersion {
    long long changes = 0;
    long long schema = 0;
    long long origin = 0;  // random, one per database file
    // The count of each table's last change (versioned_tables() order): a table whose value is
    // the same in two versions of one origin has not changed between them.
    std::array<long long, NUM_VERSIONED_TABLES> tables{};
    bool operator==(const PoolVersion&) const = default;
};
// Absent when the database no longer guarantees that (a versioned table lost its triggers).
std::optional<PoolVersion> read_pool_version(Db& db);

// The ids of the participants whose participants row or prediction rows changed after the count
// `since` (a row of a participant table that names its participant by anything but a whole number
// belongs to nobody); absent when there are more than `limit`.
std::optional<std::vector<long long>> participants_changed_since(Db& db, long long since, size_t limit);

}  // namespace kp::storage
