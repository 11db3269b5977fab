// Plain SQL for fixtures and checks that storage's typed readers and writers do not cover (rows
// in a state no writer makes, counts of a table), on a connection of storage's own.
#pragma once
#include <string>

#include "storage/sqlite.hpp"

namespace kp::testing {

using storage::sqlite;

inline void exec(const std::string& sql) {
    auto db = storage::get_db();
    sqlite(db).exec(sql);
}

// The first column of the first row.
inline long long sql_int(const std::string& sql) {
    auto db = storage::get_db();
    return sqlite(db).execAndGet(sql).getInt64();
}
inline std::string sql_text(const std::string& sql) {
    auto db = storage::get_db();
    return sqlite(db).execAndGet(sql).getString();
}

}  // namespace kp::testing
