/*
 * Reads and writes the key-value settings table, and builds on it the session counters, the first
 * values of a new database and the best-third picks, which are kept as JSON text. Functions that
 * take a Db work inside the caller's block; their namesakes without one open a connection or a
 * write transaction and call them. Where a new value depends on the stored one, both are handled
 * in one transaction or one SQL statement, so that a concurrent save is not lost in between.
 */
#include "storage/settings.hpp"

#include <charconv>
#include <nlohmann/json.hpp>
#include <optional>

#include "storage/admin_log.hpp"
#include "storage/logo.hpp"
#include "storage/sqlite.hpp"
#include "storage/transaction.hpp"
#include "util/text.hpp"

namespace kp::storage {

const char* const DEFAULT_LOGO_TEXT = "WK Poule 2026";

std::string get_setting_val(Db& db, const std::string& key, const std::string& def) {
    Query q(db, "SELECT value FROM settings WHERE key = ?");
    q->bind(1, key);
    // The default stands in for a missing row only; a stored empty text is returned as empty.
    if (!q->executeStep()) return def;
    return q->getColumn(0).getString();
}

std::string get_setting_val(const std::string& key, const std::string& def) {
    auto db = get_db();
    return get_setting_val(db, key, def);
}

std::map<std::string, std::string> get_setting_vals(Db& db, const std::vector<std::string>& keys) {
    std::map<std::string, std::string> out;
    Query q(db, "SELECT value FROM settings WHERE key = ?");
    for (const auto& key : keys) {
        // The one prepared statement serves all keys; SQLite refuses a new binding on a statement
        // that has been stepped and not reset.
        q->reset();
        q->bind(1, key);
        // Keys without a row are left out, so the caller can tell missing from empty.
        if (q->executeStep()) out[key] = q->getColumn(0).getString();
    }
    return out;
}

std::map<std::string, std::string> get_setting_vals(const std::vector<std::string>& keys) {
    auto db = get_db();
    return get_setting_vals(db, keys);
}

void save_setting_val(Db& db, const std::string& key, const std::string& value) {
    // Writing the value that is already there still fires the table's update trigger and so raises
    // the pool version (except for prev_scores).
    SQLite::Statement q(sqlite(db),
                        "INSERT INTO settings (key, value) VALUES (?, ?) "
                        "ON CONFLICT (key) DO UPDATE SET value = excluded.value");
    q.bind(1, key);
    q.bind(2, value);
    q.exec();
}

void save_setting_val(const std::string& key, const std::string& value) {
    write_transaction([&](Db& db) { save_setting_val(db, key, value); });
}

void save_setting_vals(const std::vector<std::pair<std::string, std::string>>& values) {
    write_transaction([&](Db& db) {
        // One transaction for the whole list; if a key occurs twice, the later pair wins.
        for (const auto& [key, value] : values) save_setting_val(db, key, value);
    });
}

// Hands the stored value, or def when there is no row, to change, which runs inside the write
// transaction; an absent result leaves the setting untouched.
void update_setting_val(const std::string& key, const std::string& def,
                        const std::function<std::optional<std::string>(const std::string&)>& change) {
    write_transaction([&](Db& db) {
        const auto value = change(get_setting_val(db, key, def));
        if (value) save_setting_val(db, key, *value);
    });
}

const std::vector<std::pair<std::string, long long>>& DEFAULT_PTS() {
    static const std::vector<std::pair<std::string, long long>> table{
        {"exact_score", 4}, {"correct_winner", 2}, {"group_1", 5}, {"group_2", 4},
        {"group_3", 3},     {"group_4", 2},        {"r32", 8},     {"r16", 13},
        {"qf", 21},         {"sf", 34},            {"final", 55},  {"bonus_finalist_enabled", 0},
        {"bonus_finalist_pts", 25}};
    return table;
}

std::string participant_session_gen_key(long long pid) { return "session_gen_pid_" + std::to_string(pid); }

SessionGens get_session_gens(std::optional<long long> pid) {
    std::vector<std::string> keys{ADMIN_SESSION_GEN};
    if (pid) keys.push_back(participant_session_gen_key(*pid));
    const auto stored = get_setting_vals(keys);
    // Text that is no whole number counts as 0; the next raise makes it a number again.
    const auto gen = [&](const std::string& key) {
        const auto it = stored.find(key);
        // A missing row counts as 0 too, so the first raise, which stores 1, already differs from
        // it.
        return it == stored.end() ? 0 : text::parse_int(it->second).value_or(0);
    };
    SessionGens g;
    g.admin = gen(ADMIN_SESSION_GEN);
    // keys[1] exists only when a pid was given, hence the same condition as above.
    if (pid) g.participant = gen(keys[1]);
    return g;
}

void raise_session_gen(Db& db, const std::string& key) {
    // The sum is done in SQL, so two raises at once both count: '4' becomes '5', and text that
    // does not start with a number casts to 0 and becomes '1'.
    SQLite::Statement q(sqlite(db),
                        "INSERT INTO settings (key, value) VALUES (?, '1') "
                        "ON CONFLICT (key) DO UPDATE SET value = CAST(CAST(value AS INTEGER) + 1 AS TEXT)");
    q.bind(1, key);
    q.exec();
}

void raise_session_gen(const std::string& key) {
    write_transaction([&](Db& db) { raise_session_gen(db, key); });
}

// init_db inserts these with OR IGNORE at every start: a new key reaches existing databases, but a
// changed default does not replace a value already stored.
const std::vector<std::pair<std::string, std::string>>& seeded_settings() {
    static const std::vector<std::pair<std::string, std::string>> seeds = [] {
        std::vector<std::pair<std::string, std::string>> out;
        for (const auto& [key, points] : DEFAULT_PTS()) out.emplace_back(key, std::to_string(points));
        // The five pct_ values add up to 100.
        const std::pair<std::string, std::string> rest[] = {
            {"inleg", "10"},
            {"pct_1e", "45"},
            {"pct_2e", "25"},
            {"pct_3e", "15"},
            {"pct_schutter", "10"},
            {"pct_troost", "5"},
            {"navbar_logo_url", default_logo_url()},
            {"navbar_logo_text", DEFAULT_LOGO_TEXT},
            {"hide_preds_until_deadline", "0"},
        };
        out.insert(out.end(), std::begin(rest), std::end(rest));
        return out;
    }();
    return seeds;
}

std::string participant_best3_key(long long pid) { return "ko_best3_pid_" + std::to_string(pid); }

namespace {

// Accepts digits only, over the whole key: "73" gives 73, while "", "+73", "73x", "-1" and a
// number too large for int give nothing.
std::optional<int> parse_match_id(const std::string& key) {
    int id = 0;
    const char* end = key.data() + key.size();
    const auto [ptr, ec] = std::from_chars(key.data(), end, id);
    if (key.empty() || ec != std::errc() || ptr != end || id < 0) return std::nullopt;
    return id;
}

}  // namespace

// Absent when the text is no JSON object; inside an object, entries that do not fit are dropped
// one by one. {"73":"A","x":"B","74":5} gives only 73 with A.
std::optional<Best3Picks> parse_best3(const std::string& text) {
    // Without exceptions, malformed text yields a discarded value, which is no object and so fails
    // the next test.
    const auto json = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (!json.is_object()) return std::nullopt;
    Best3Picks picks;
    for (const auto& [k, v] : json.items()) {
        const auto id = parse_match_id(k);
        if (id && v.is_string()) picks[*id] = v.get<std::string>();
    }
    return picks;
}

// Unreadable text reads as no picks here; add_missing_best3 keeps the two apart.
Best3Picks read_best3(Db& db, const std::string& key) {
    return parse_best3(get_setting_val(db, key)).value_or(Best3Picks{});
}

Best3Picks read_best3(const std::string& key) {
    auto db = get_db();
    return read_best3(db, key);
}

void write_best3(Db& db, const std::string& key, const Best3Picks& picks) {
    // Starts as an object because a default json value is null: an empty map must be stored as {},
    // which parse_best3 accepts.
    nlohmann::json json = nlohmann::json::object();
    for (const auto& [id, team] : picks) json[std::to_string(id)] = team;
    // dump() throws on invalid UTF-8 before anything is stored.
    save_setting_val(db, key, json.dump());
}

void write_best3(const std::string& key, const Best3Picks& picks) {
    write_transaction([&](Db& db) { write_best3(db, key, picks); });
}

// Returns false, and writes nothing, when the stored text cannot be parsed, so that text is not
// overwritten.
bool add_missing_best3(const std::string& key, const Best3Picks& picks) {
    return write_transaction([&](Db& db) {
        const std::string raw = get_setting_val(db, key);
        auto stored = raw.empty() ? std::optional<Best3Picks>(Best3Picks{}) : parse_best3(raw);
        if (!stored) return false;
        const size_t before = stored->size();
        stored->insert(picks.begin(), picks.end());  // keeps every pick already stored
        // Insertion can only add, so an equal size means nothing new and the write is skipped.
        // Stored {73:A} with picks {73:B, 74:C} grows from 1 to 2 and becomes {73:A, 74:C}.
        if (stored->size() != before) write_best3(db, key, *stored);
        return true;
    });
}

void store_assigned_best3(const Best3Picks& picks) {
    write_transaction([&](Db& db) {
        // Must come before the write, while the old picks can still be read for comparison; the
        // log entry and the new picks share one transaction.
        log_best3_changes(db, read_best3(db, BEST3_PICKS), picks);
        write_best3(db, BEST3_PICKS, picks);
    });
}

}  // namespace kp::storage
