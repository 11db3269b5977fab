// The whole pool as rows of its eight tables, for the backup download and its restore.
#pragma once
#include <nlohmann/json_fwd.hpp>

#include <functional>
#include <string>
#include <vector>

namespace kp::storage {

// Every row of the eight tables, in one read transaction: each table in backup order with all its
// columns in column order, then its rows, each value as JSON (whole numbers, text, null). The
// protected credentials come out in plain text, so that a restore on another machine (with
// another key) works. Row by row, so that no copy of the whole pool is held at once.
void read_backup_tables(const std::function<void(const char* table, const std::vector<const char*>& columns)>& on_table,
                        const std::function<void(const std::vector<nlohmann::json>& values)>& on_row);

// What a restore did.
struct RestoreResult {
    long long participants_in_file = 0;  // elements of the backup's participants array
};

// Restores the tables the backup names with a non-empty array, in one transaction: every row of
// such a table is replaced by the elements that make valid rows (elements that are no object, hold
// no plain value or break a constraint are skipped; the first of a key wins). Participants' e-mail
// addresses are stored lower-cased, credentials protected again, and no session generation goes
// down, so signed-out sessions stay signed out. Throws std::invalid_argument (nothing changed)
// when the backup is no object or names a table with something other than an array.
RestoreResult restore_backup_tables(const nlohmann::json& backup);

}  // namespace kp::storage
