// Backup rows in and out. The file comes from outside: its values only ever reach SQL as bound
// parameters, and table and column names come from the fixed list below, never from the file.
#include "storage/backup.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <vector>

#include "storage/admin_log.hpp"
#include "storage/db.hpp"
#include "storage/participants.hpp"
#include "storage/secrets.hpp"
#include "storage/settings.hpp"
#include "util/text.hpp"

namespace kp::storage {
namespace {

struct BackupTable {
    const char* name;
    std::vector<const char*> columns;  // all of the table's columns, in its column order
};

// In the order of the backup file and of the restore.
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

std::string column_list(const BackupTable& t) {
    std::string out;
    for (const char* c : t.columns) out += (out.empty() ? "" : ", ") + std::string(c);
    return out;
}

nlohmann::json value_of(const SQLite::Column& c) {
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
        return unprotect_secret(value);
    } catch (const std::runtime_error&) {
        return value;
    }
}

std::map<std::string, long long> session_gens(SQLite::Database& db) {
    std::map<std::string, long long> out;
    SQLite::Statement q(db, "SELECT key, value FROM settings WHERE key = ? OR key GLOB 'session_gen_pid_*'");
    q.bind(1, ADMIN_SESSION_GEN);
    while (q.executeStep())
        out[q.getColumn(0).getString()] = text::parse_int(q.getColumn(1).getString()).value_or(0);
    return out;
}

// Binds one member of a row element; false when it is no plain value, or text with a NUL (which
// C libraries and tools would cut short), so that the row is skipped.
bool bind_value(SQLite::Statement& q, int index, const nlohmann::json& v) {
    switch (v.type()) {
        case nlohmann::json::value_t::null: q.bind(index); return true;
        case nlohmann::json::value_t::boolean: q.bind(index, v.get<bool>() ? 1 : 0); return true;
        case nlohmann::json::value_t::number_integer: q.bind(index, static_cast<int64_t>(v.get<long long>())); return true;
        case nlohmann::json::value_t::number_unsigned: {
            const auto u = v.get<unsigned long long>();
            if (u > static_cast<unsigned long long>(INT64_MAX)) return false;
            q.bind(index, static_cast<int64_t>(u));
            return true;
        }
        case nlohmann::json::value_t::number_float: q.bind(index, v.get<double>()); return true;
        case nlohmann::json::value_t::string: {
            const auto& s = v.get_ref<const std::string&>();
            if (s.find('\0') != std::string::npos) return false;
            q.bind(index, s);
            return true;
        }
        default: return false;
    }
}

// The value a row element stores for a column: credentials protected again, addresses lower-cased
// as registration stores them (so that "A@x.nl" and "a@x.nl" are one address, the first wins).
nlohmann::json stored_value(const char* table, const char* column, const nlohmann::json& row, const nlohmann::json& v) {
    const std::string t = table, c = column;
    if (t == "participants" && c == "email" && v.is_string()) return text::lower(v.get<std::string>());
    if (t == "settings" && c == "value" && v.is_string()) {
        const auto key = row.find("key");
        const auto& plain = v.get_ref<const std::string&>();
        if (key != row.end() && key->is_string() && is_secret_setting(key->get<std::string>()) &&
            !text::starts_with(plain, "enc1:"))
            return protect_secret(plain);
    }
    return v;
}

// A row that breaks the table's rules; anything else (a full disk, a busy database) ends the restore.
bool is_bad_row(int code) {
    code &= 0xFF;
    return code == SQLITE_CONSTRAINT || code == SQLITE_MISMATCH;
}

void restore_table(SQLite::Database& db, const BackupTable& t, const nlohmann::json& rows) {
    SQLite::Statement(db, std::string("DELETE FROM ") + t.name).exec();
    std::string marks;
    for (size_t i = 0; i < t.columns.size(); ++i) marks += i ? ", ?" : "?";
    SQLite::Statement insert(db, std::string("INSERT INTO ") + t.name + " (" + column_list(t) + ") VALUES (" + marks + ")");
    static const nlohmann::json null_value;
    for (const auto& row : rows) {
        if (!row.is_object()) continue;
        insert.tryReset();  // the reset reports a skipped row's failure once more
        insert.clearBindings();
        bool plain = true;
        for (size_t i = 0; i < t.columns.size() && plain; ++i) {
            const auto member = row.find(t.columns[i]);
            const nlohmann::json& v = member == row.end() ? null_value : *member;
            plain = bind_value(insert, int(i) + 1, stored_value(t.name, t.columns[i], row, v));
        }
        if (!plain) continue;
        const int code = insert.tryExecuteStep();
        if (code != SQLITE_DONE && !is_bad_row(code)) throw SQLite::Exception(db.getHandle(), code);
    }
}

}  // namespace

void read_backup_tables(const std::function<void(const char* table, const std::vector<const char*>& columns)>& on_table,
                        const std::function<void(const std::vector<nlohmann::json>& values)>& on_row) {
    auto db = get_db();
    SQLite::Transaction tx(db);  // one consistent moment for all eight tables
    std::vector<nlohmann::json> values;
    for (const auto& t : backup_tables()) {
        on_table(t.name, t.columns);
        SQLite::Statement q(db, "SELECT " + column_list(t) + " FROM " + t.name);
        const bool settings = std::string(t.name) == "settings";
        while (q.executeStep()) {
            values.clear();
            for (size_t i = 0; i < t.columns.size(); ++i) values.push_back(value_of(q.getColumn(int(i))));
            if (settings && values[0].is_string() && values[1].is_string())
                values[1] = exported_setting(values[0].get<std::string>(), values[1].get<std::string>());
            on_row(values);
        }
    }
    tx.commit();
}

namespace {

// What the log says of a pool before and after a restore.
std::string counts_text(const PoolCounts& c) {
    return std::to_string(c.participants) + " deelnemers, " + std::to_string(c.group_results) + " groepsuitslagen, " +
           std::to_string(c.ko_results) + " KO-uitslagen";
}

}  // namespace

RestoreResult restore_backup_tables(const nlohmann::json& backup) {
    if (!backup.is_object()) throw std::invalid_argument("de backup is geen JSON-object.");
    for (const auto& t : backup_tables()) {
        const auto member = backup.find(t.name);
        if (member != backup.end() && !member->is_null() && !member->is_array())
            throw std::invalid_argument(std::string("\"") + t.name + "\" is geen lijst.");
    }

    auto db = get_db();
    SQLite::Transaction tx(db, SQLite::TransactionBehavior::IMMEDIATE);
    const auto gens_before = session_gens(db);
    const std::string counts_before = counts_text(pool_counts(db));
    for (const auto& t : backup_tables()) {
        const auto member = backup.find(t.name);
        if (member == backup.end() || !member->is_array() || member->empty()) continue;
        restore_table(db, t, *member);
    }
    // A backup made before a sign-out would otherwise let that session back in.
    const auto gens_after = session_gens(db);
    for (const auto& [key, before] : gens_before) {
        const auto after = gens_after.find(key);
        if (after == gens_after.end() || after->second < before) save_setting_val(db, key, std::to_string(before));
    }
    // The file's date makes the row differ from "before" even when the counts stay the same.
    const auto date = backup.find("export_date");
    const std::string from = date != backup.end() && date->is_string() ? text::utf8_prefix(date->get<std::string>(), 40) : "?";
    log_admin(db, AdminAction::Import, "Backup van " + from, counts_before, counts_text(pool_counts(db)) + " (hersteld)");
    tx.commit();

    RestoreResult result;
    if (const auto p = backup.find("participants"); p != backup.end() && p->is_array())
        result.participants_in_file = static_cast<long long>(p->size());
    return result;
}

}  // namespace kp::storage
