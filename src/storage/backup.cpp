// Backup rows in and out. The file comes from outside: its values only ever reach SQL as bound
// parameters, and table and column names come from the fixed list below, never from the file.
#include "storage/backup.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <stdexcept>
#include <vector>

#include "storage/admin_log.hpp"
#include "storage/participants.hpp"
#include "storage/secrets.hpp"
#include "storage/settings.hpp"
#include "storage/sqlite.hpp"
#include "storage/transaction.hpp"
#include "util/text.hpp"

namespace kp::storage {

// The order is relied on elsewhere: PARTICIPANTS and SETTINGS are positions in this list, and
// BackupContent holds its rows by the same positions. Column order counts too: the participant's
// id comes first in participants and in the three prediction tables, and settings has its key
// before its value.
const std::vector<BackupTable>& backup_tables() {
    static const std::vector<BackupTable> tables{
        {"participants", {"id", "name", "email", "password_hash", "approved", "unlocked", "created_at", "paid"}},
        {"match_preds", {"participant_id", "grp", "match_idx", "home_goals", "away_goals", "updated_at"}},
        {"group_preds", {"participant_id", "grp", "pos1", "pos2", "pos3", "pos4", "updated_at"}},
        {"ko_preds", {"participant_id", "match_id", "home_goals", "away_goals", "penalty_winner", "winner", "updated_at"}},
        {"match_results", {"grp", "match_idx", "home_goals", "away_goals", "updated_at"}},
        {"group_results", {"grp", "pos1", "pos2", "pos3", "pos4", "updated_at"}},
        {"ko_results", {"match_id", "home_goals", "away_goals", "penalty_winner", "winner", "updated_at"}},
        {"settings", {"key", "value"}},
    };
    return tables;
}

namespace {

// Export and restore both build their SQL from this text, so position i means the same column in
// each. For settings it gives "key, value".
std::string column_list(const BackupTable& t) {
    std::string out;
    for (const char* c : t.columns) out += (out.empty() ? "" : ", ") + std::string(c);
    return out;
}

nlohmann::json value_of(const SQLite::Column& c) {
    // SQLite gives each value its own type, whatever the column declares, so the type is asked per
    // value and not per column.
    switch (c.getType()) {
        case SQLITE_NULL: return nullptr;
        case SQLITE_INTEGER: return c.getInt64();
        case SQLITE_FLOAT: return c.getDouble();
        default: return c.getString();
    }
}

// A credential in the clear for the file; one that does not open under this machine's key is
// useless here and goes out as it is stored.
std::string exported_setting(const std::string& key, const std::string& value) {
    if (!is_secret_setting(key)) return value;
    try {
        // The restore runs credentials through protect_secret again, so the plain text written
        // here ends up under the key of the machine that restores.
        return unprotect_secret(value);
    } catch (const std::runtime_error&) {
        return value;
    }
}

}  // namespace

// on_table is also called for a table without rows. One vector serves all rows and is cleared for
// the next, so on_row must copy what it wants to keep. Both callbacks run while the read
// transaction is open, and an exception from either ends the export.
void read_backup_tables(const std::function<void(const char* table, const std::vector<const char*>& columns)>& on_table,
                        const std::function<void(const std::vector<nlohmann::json>& values)>& on_row) {
    auto db = get_db();
    ReadSnapshot snapshot(db);  // one consistent moment for all eight tables
    std::vector<nlohmann::json> values;
    for (const auto& t : backup_tables()) {
        on_table(t.name, t.columns);
        SQLite::Statement q(sqlite(db), "SELECT " + column_list(t) + " FROM " + t.name);
        const bool settings = std::string(t.name) == "settings";
        while (q.executeStep()) {
            values.clear();
            for (size_t i = 0; i < t.columns.size(); ++i) values.push_back(value_of(q.getColumn(int(i))));
            if (settings && values[0].is_string() && values[1].is_string())
                values[1] = exported_setting(values[0].get<std::string>(), values[1].get<std::string>());
            on_row(values);
        }
    }
}

namespace {

// Text blocks start small (most tables hold a few texts) and double up to a megabyte.
constexpr size_t FIRST_TEXT_BLOCK = 4096, MAX_TEXT_BLOCK = 1 << 20;

}  // namespace

// Notes where the texts end before the row begins, so that drop_last_row can cut off exactly what
// the row adds. Both set functions write to the last row and need this call first.
void BackupRows::add_row() {
    row_blocks_ = blocks_.size();
    row_block_size_ = blocks_.empty() ? 0 : blocks_.back().size();
    cells_.resize(cells_.size() + columns_);
}

void BackupRows::set(size_t column, long long value) { last(column) = {BackupValue::Kind::Integer, 0, value}; }

void BackupRows::set(size_t column, std::string_view text) {
    // A text is never split over blocks: when the rest of the last block is too small, a new one
    // is opened and that rest stays unused. Capacities double from 4096 to 8192 and on to 1 MiB,
    // while a longer text gets a block of its own length. Appending stays within the reserved
    // capacity, so the texts already in a block do not move.
    if (blocks_.empty() || blocks_.back().capacity() - blocks_.back().size() < text.size()) {
        const size_t next = blocks_.empty() ? FIRST_TEXT_BLOCK : std::min(2 * blocks_.back().capacity(), MAX_TEXT_BLOCK);
        blocks_.emplace_back();
        blocks_.back().reserve(std::max(next, text.size()));
    }
    std::string& block = blocks_.back();
    // Block index in the high 32 bits, offset in the low 32: a text at offset 100 of the third
    // block is 2 << 32 | 100 = 8589934692. value() takes it apart the same way.
    const auto at = (static_cast<int64_t>(blocks_.size() - 1) << 32) | static_cast<int64_t>(block.size());
    block.append(text);
    last(column) = {BackupValue::Kind::Text, static_cast<uint32_t>(text.size()), at};
}

// Needs at least one row, and at most one call per add_row: the marks describe only the newest
// row, so a second call would leave the texts of the row before it behind.
void BackupRows::drop_last_row() {
    cells_.resize(cells_.size() - columns_);
    blocks_.resize(row_blocks_);
    if (!blocks_.empty()) blocks_.back().resize(row_block_size_);
}

// The text is a view into blocks_, valid while this object lives and the row is not dropped. Cells
// lie row after row: with two columns, row 2 column 1 is cell 5. A null cell returns the default
// value.
BackupValue BackupRows::value(size_t row, size_t column) const {
    const Cell& c = cells_[row * columns_ + column];
    BackupValue v;
    v.kind = c.kind;
    if (c.kind == BackupValue::Kind::Integer) v.integer = c.value;
    if (c.kind == BackupValue::Kind::Text)
        v.text = std::string_view(blocks_[static_cast<size_t>(c.value >> 32)]).substr(static_cast<size_t>(c.value & 0xFFFFFFFF), c.size);
    return v;
}

// Gives each table an empty BackupRows of the right width, so that the positions
// restore_backup_tables indexes exist even for tables the file leaves out.
BackupContent empty_backup_content() {
    BackupContent content;
    for (const auto& t : backup_tables()) content.tables.emplace_back(t.columns.size());
    return content;
}

namespace {

std::map<std::string, long long> session_gens(Db& db) {
    std::map<std::string, long long> out;
    // In GLOB the underscore is an ordinary character, where LIKE would let it match any
    // character.
    SQLite::Statement q(sqlite(db), "SELECT key, value FROM settings WHERE key = ? OR key GLOB 'session_gen_pid_*'");
    q.bind(1, ADMIN_SESSION_GEN);
    // A value that is no number counts as generation 0, the lowest a comparison can start from.
    while (q.executeStep())
        out[q.getColumn(0).getString()] = text::parse_int(q.getColumn(1).getString()).value_or(0);
    return out;
}

// What the log says of a pool before and after a restore.
std::string counts_text(const PoolCounts& c) {
    return std::to_string(c.participants) + " deelnemers, " + std::to_string(c.group_results) + " groepsuitslagen, " +
           std::to_string(c.ko_results) + " KO-uitslagen";
}

const size_t PARTICIPANTS = 0, SETTINGS = 7;

// The participants the predictions may belong to once the restore is done.
std::set<long long> participant_ids(Db& db, const BackupRows& backup) {
    std::set<long long> ids;
    // Participants in the backup replace the table, so only their ids count; without them the
    // table is left alone and its present ids hold.
    if (backup.size() > 0) {
        for (size_t r = 0; r < backup.size(); ++r) ids.insert(backup.value(r, 0).integer);
        return ids;
    }
    SQLite::Statement q(sqlite(db), "SELECT id FROM participants");
    while (q.executeStep()) ids.insert(q.getColumn(0).getInt64());
    return ids;
}

// The first match wins. A missing key, an empty text and a value that is not text all give an
// empty view, so the caller sees them alike.
std::string_view setting_of(const BackupRows& settings, std::string_view key) {
    for (size_t r = 0; r < settings.size(); ++r)
        if (settings.value(r, 0).text == key) return settings.value(r, 1).text;
    return {};
}

// Settings that replace the table must carry the administrator's password when the pool has one:
// without it, the start password would open the administration again.
void check_admin_password(Db& db, const BackupRows& settings) {
    // Without settings rows the table keeps its contents, hash included, so there is nothing to
    // lose.
    if (settings.size() == 0 || !setting_of(settings, "admin_password_hash").empty()) return;
    if (get_setting_val(db, "admin_password_hash").empty()) return;
    throw std::invalid_argument(
        "de instellingen in de backup bevatten geen beheerderswachtwoord (admin_password_hash), dus herstellen zou het "
        "huidige wachtwoord wissen.");
}

// The value stored for a column: addresses lower-cased as registration stores them, credentials
// protected again.
std::string stored_text(const BackupTable& t, size_t column, const BackupRows& rows, size_t row, std::string_view v) {
    // As views these compare by content; comparing the const char* themselves would compare
    // addresses.
    const std::string_view table = t.name, name = t.columns[column];
    if (table == "participants" && name == "email") return text::lower(v);
    // The row's first column tells which setting the value belongs to. A value that starts with
    // "enc1:" is stored as it came, so that it does not get a second layer.
    if (table == "settings" && name == "value" && is_secret_setting(std::string(rows.value(row, 0).text)) &&
        !v.starts_with("enc1:"))
        return protect_secret(std::string(v));
    return std::string(v);
}

// True for match_preds, group_preds and ko_preds; participants itself starts with "id".
bool is_prediction(const BackupTable& t) { return t.columns[0] == std::string_view("participant_id"); }

RestoreResult::Table restore_table(Db& db, const BackupTable& t, const BackupRows& rows,
                                   const std::set<long long>& participants) {
    RestoreResult::Table outcome{true, 0, 0};
    SQLite::Statement(sqlite(db), std::string("DELETE FROM ") + t.name).exec();
    std::string marks;
    // One mark per column: settings gives "INSERT INTO settings (key, value) VALUES (?, ?)".
    for (size_t i = 0; i < t.columns.size(); ++i) marks += i ? ", ?" : "?";
    SQLite::Statement insert(sqlite(db), std::string("INSERT INTO ") + t.name + " (" + column_list(t) + ") VALUES (" + marks + ")");
    for (size_t r = 0; r < rows.size(); ++r) {
        if (is_prediction(t) && !participants.count(rows.value(r, 0).integer)) {
            ++outcome.without_participant;
            continue;
        }
        insert.reset();
        // Resetting a statement keeps its bindings, and nulls are not bound below. Without this, a
        // null column would take over the value of the row before.
        insert.clearBindings();
        for (size_t c = 0; c < t.columns.size(); ++c) {
            const BackupValue v = rows.value(r, c);
            const int index = static_cast<int>(c) + 1;
            if (v.kind == BackupValue::Kind::Integer) insert.bind(index, static_cast<int64_t>(v.integer));
            if (v.kind == BackupValue::Kind::Text) insert.bind(index, stored_text(t, c, rows, r, v.text));
        }
        insert.exec();
        ++outcome.stored;
    }
    return outcome;
}

// The seeded settings the restored table lacks, as init_db would add them at the next start.
long long add_missing_defaults(Db& db) {
    SQLite::Statement insert(sqlite(db), "INSERT OR IGNORE INTO settings (key, value) VALUES (?, ?)");
    long long added = 0;
    for (const auto& [key, value] : seeded_settings()) {
        insert.reset();
        insert.bind(1, key);
        insert.bind(2, value);
        // An ignored insert changes no row and adds 0, so the sum counts only the keys that were
        // really missing.
        added += insert.exec();
    }
    return added;
}

}  // namespace

RestoreResult restore_backup_tables(const BackupContent& backup) {
    const auto& tables = backup_tables();
    return write_transaction([&](Db& db) {
        // This check and the three reads after it must come before the tables are replaced, since
        // they look at the pool as it still is.
        check_admin_password(db, backup.tables[SETTINGS]);
        const auto gens_before = session_gens(db);
        const std::string counts_before = counts_text(pool_counts(db));
        const auto participants = participant_ids(db, backup.tables[PARTICIPANTS]);

        RestoreResult result;
        for (size_t i = 0; i < tables.size(); ++i) {
            const BackupRows& rows = backup.tables[i];
            result.tables.push_back(rows.size() == 0 ? RestoreResult::Table{} : restore_table(db, tables[i], rows, participants));
        }
        if (result.tables[SETTINGS].replaced) result.defaults_added = add_missing_defaults(db);
        // A backup made before a sign-out would otherwise let that session back in.
        const auto gens_after = session_gens(db);
        for (const auto& [key, before] : gens_before) {
            // Only a generation that vanished or went down is put back: 5 before and 3 in the
            // backup becomes 5 again, while 7 in the backup stays 7.
            const auto after = gens_after.find(key);
            if (after == gens_after.end() || after->second < before) save_setting_val(db, key, std::to_string(before));
        }
        // The file's date makes the row differ from "before" even when the counts stay the same.
        const std::string from = backup.export_date.empty() ? "?" : text::utf8_prefix(backup.export_date, 40);
        // log_admin compares only the two values, not the subject, so the suffix on the second
        // gets the row written when the counts are equal. The counts are taken again here, after
        // the restore.
        log_admin(db, AdminAction::Import, "Backup van " + from, counts_before, counts_text(pool_counts(db)) + " (hersteld)");
        return result;
    });
}

}  // namespace kp::storage
