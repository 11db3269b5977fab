// The whole pool as rows of its eight tables, for the backup download and its restore.
#pragma once
#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kp::storage {

// A table of the backup: its name and all its columns, in column order.
struct BackupTable {
    const char* name;
    std::vector<const char*> columns;
};
// The eight tables in the order of the backup file and of the restore.
const std::vector<BackupTable>& backup_tables();

// Every row of the eight tables, in one read transaction: each table in backup order with all its
// columns in column order, then its rows, each value as JSON (whole numbers, text, null). The
// protected credentials come out in plain text, so that a restore on another machine (with
// another key) works. Row by row, so that no copy of the whole pool is held at once.
void read_backup_tables(const std::function<void(const char* table, const std::vector<const char*>& columns)>& on_table,
                        const std::function<void(const std::vector<nlohmann::json>& values)>& on_row);

// One value of a row read from a backup file.
struct BackupValue {
    enum class Kind : uint8_t { Null, Integer, Text };
    Kind kind = Kind::Null;
    long long integer = 0;
    std::string_view text;
    bool is_null() const { return kind == Kind::Null; }
};

// The rows of one table as read from a backup file, one value per column in column order. Kept
// compact, 16 bytes a value plus its text, since a backup holds hundreds of thousands of rows and
// a growing vector would for a moment hold them twice.
class BackupRows {
public:
    explicit BackupRows(size_t columns) : columns_(columns) {}
    size_t columns() const { return columns_; }
    size_t size() const { return cells_.size() / columns_; }

    // A new last row of nulls, then its values.
    void add_row();
    void set(size_t column, long long value);
    void set(size_t column, std::string_view text);
    void drop_last_row();

    BackupValue value(size_t row, size_t column) const;

private:
    struct Cell {
        BackupValue::Kind kind = BackupValue::Kind::Null;
        uint32_t size = 0;
        int64_t value = 0;  // the number, or block << 32 | offset of the text
    };
    Cell& last(size_t column) { return cells_[cells_.size() - columns_ + column]; }

    size_t columns_;
    std::deque<Cell> cells_;
    // Texts, in blocks that are never grown past what they reserved.
    std::vector<std::string> blocks_;
    size_t row_blocks_ = 0, row_block_size_ = 0;  // where the last row's texts begin
};

// A restore: one BackupRows per table in backup order; a table with no rows keeps its contents.
struct BackupContent {
    std::vector<BackupRows> tables;
    std::string export_date;
};
BackupContent empty_backup_content();

// What a restore stored.
struct RestoreResult {
    struct Table {
        bool replaced = false;              // the backup's rows replaced the table's
        long long stored = 0;               // rows stored
        long long without_participant = 0;  // predictions of a participant the pool does not have, left out
    };
    std::vector<Table> tables;     // in backup order
    long long defaults_added = 0;  // seeded settings the backup lacks, stored with their default
};

// Replaces every table that has rows in the backup, in one BEGIN IMMEDIATE transaction. The rows
// must have been checked (types, ranges, one row per key); a row the database still refuses ends
// the restore with nothing changed. Predictions of participants that are neither in the backup
// nor, when it has none, in the pool are left out. Addresses are stored lower-cased, credentials
// protected again, seeded settings the backup lacks get their default, and no session
// generation goes down, so signed-out sessions stay signed out. Throws std::invalid_argument
// (Dutch, nothing changed) when the settings would lose the administrator's password.
RestoreResult restore_backup_tables(const BackupContent& backup);

}  // namespace kp::storage
