/*
 * Appends administrator changes to the admin_log table and reads them back a page at a time,
 * newest first. The functions for settings, results and best-third picks turn old and new state
 * into display text and hand it to log_admin, which drops pairs that are equal. log_admin writes
 * through the Db it is given, so its row joins the transaction open there. Actions are stored as
 * text codes, and reading maps a code back through the list in admin_actions.
 */
#include "storage/admin_log.hpp"

#include <cstdint>

#include "storage/settings.hpp"
#include "storage/sqlite.hpp"
#include "storage/transaction.hpp"
#include "tournament/tournament.hpp"
#include "util/text.hpp"

namespace kp::storage {
namespace {

constexpr const char* NONE = "—";

std::string score_or_none(const std::optional<Score>& s) { return s ? score_text(*s) : NONE; }

// Settings whose values stay out of the log, also as hashes or sealed.
bool is_secret(const std::string& key) {
    return key == "admin_password_hash" || key == "smtp_pass" || key == "apifootball_api_key";
}

// A setting's value as the log shows it.
std::string logged_value(const std::string& key, const std::optional<std::string>& value) {
    if (!value || value->empty()) return NONE;
    // Tested before the length, so a non-empty secret of any size gives the same eight bullets and
    // its length does not show either.
    if (is_secret(key)) return "••••••••";
    constexpr size_t LONGEST = 80;
    const size_t length = text::utf8_length(*value);
    if (length <= LONGEST) return *value;
    // Shortening starts above 80 characters but cuts to 60, which leaves room for the suffix: 81
    // characters become 60 plus "… (81 tekens)", 73 in all.
    return text::utf8_prefix(*value, 60) + "… (" + std::to_string(length) + " tekens)";
}

}  // namespace

const std::vector<AdminAction>& admin_actions() {
    // admin_action_from_code searches this list, so an action left out of it would still be logged
    // but read back without its AdminAction.
    static const std::vector<AdminAction> all{
        AdminAction::Approve,      AdminAction::Reject,   AdminAction::Delete,        AdminAction::Payment,
        AdminAction::Unlock,       AdminAction::LockAll,  AdminAction::UnlockAll,     AdminAction::PasswordReset,
        AdminAction::GroupResult,  AdminAction::KoResult, AdminAction::Best3,         AdminAction::SyncSettings,
        AdminAction::SyncReset,    AdminAction::ChatClear, AdminAction::Points,       AdminAction::Prizes,
        AdminAction::Port,         AdminAction::Logo,     AdminAction::AdminPassword, AdminAction::Smtp,
        AdminAction::Reminders, AdminAction::Import, AdminAction::Simulation,
    };
    return all;
}

const char* admin_action_code(AdminAction action) {
    // Without a default case, a compiler that warns about switches can point at an enumerator that
    // has no code yet.
    switch (action) {
        case AdminAction::Approve: return "approve";
        case AdminAction::Reject: return "reject";
        case AdminAction::Delete: return "delete";
        case AdminAction::Payment: return "payment";
        case AdminAction::Unlock: return "unlock";
        case AdminAction::LockAll: return "lock_all";
        case AdminAction::UnlockAll: return "unlock_all";
        case AdminAction::PasswordReset: return "password_reset";
        case AdminAction::GroupResult: return "group_result";
        case AdminAction::KoResult: return "ko_result";
        case AdminAction::Best3: return "best3";
        case AdminAction::SyncSettings: return "sync_settings";
        case AdminAction::SyncReset: return "sync_reset";
        case AdminAction::ChatClear: return "chat_clear";
        case AdminAction::Points: return "points";
        case AdminAction::Prizes: return "prizes";
        case AdminAction::Port: return "port";
        case AdminAction::Logo: return "logo";
        case AdminAction::AdminPassword: return "admin_password";
        case AdminAction::Smtp: return "smtp";
        case AdminAction::Reminders: return "herinneringen";
        case AdminAction::Import: return "import";
        case AdminAction::Simulation: return "simulation";
    }
    return "";
}

std::optional<AdminAction> admin_action_from_code(const std::string& code) {
    for (AdminAction a : admin_actions())
        if (code == admin_action_code(a)) return a;
    return std::nullopt;
}

void log_admin(Db& db, AdminAction action, const std::string& subject, const std::string& before,
               const std::string& after) {
    // The callers below pass every candidate, changed or not, and rely on this test to drop the
    // unchanged ones.
    if (before == after) return;
    SQLite::Statement q(sqlite(db),
                        "INSERT INTO admin_log (logged_at, kind, subject, value_before, value_after) "
                        "VALUES (?, ?, ?, ?, ?)");
    q.bind(1, now_stamp());
    q.bind(2, admin_action_code(action));
    q.bind(3, subject);
    q.bind(4, before);
    q.bind(5, after);
    q.exec();
}

void save_admin_settings(AdminAction action, const std::vector<std::pair<std::string, std::string>>& values) {
    write_transaction([&](Db& db) {
        std::string before, after;
        for (const auto& [key, value] : values) {
            // Read inside the write transaction and one key at a time, so a key that occurs twice
            // in values is compared with what its first occurrence just stored.
            const auto stored = get_setting_vals(db, {key});
            const std::optional<std::string> old = stored.count(key) ? std::optional(stored.at(key)) : std::nullopt;
            if (old == value) continue;
            // Both texts gain an entry in the same round, so testing before alone gives the right
            // separator for after too.
            const std::string sep = before.empty() ? "" : "; ";
            before += sep + key + ": " + logged_value(key, old);
            // A secret stored anew is a change even when it looks the same in the log.
            after += sep + key + ": " + logged_value(key, value) + (is_secret(key) ? " (gewijzigd)" : "");
            save_setting_val(db, key, value);
        }
        // When no key changed, both texts are still empty and log_admin writes nothing.
        log_admin(db, action, "Instellingen", before, after);
    });
}

std::string participant_subject(const Participant& p) { return p.name + " (#" + std::to_string(p.id) + ")"; }

// Walks the rows being saved, so a result that is only in before gets no log row.
void log_group_result_changes(Db& db, const ScoresByGroup& before, const std::vector<ScoreRow>& rows) {
    for (const auto& r : rows) {
        // Stays empty when the group or the match has no earlier result, and score_or_none then
        // shows the dash.
        std::optional<Score> old;
        if (const auto g = before.find(r.grp); g != before.end())
            if (const auto m = g->second.find(r.idx); m != g->second.end()) old = m->second;
        log_admin(db, AdminAction::GroupResult, tournament::group_match_title(r.grp, r.idx), score_or_none(old),
                  score_text(Score{r.home, r.away}));
    }
}

void log_ko_result_changes(Db& db, const KoMap& before, const KoMap& records) {
    for (const auto& [mid, r] : records) {
        const auto old = before.find(mid);
        log_admin(db, AdminAction::KoResult, tournament::ko_match_title(mid),
                  old == before.end() ? NONE : ko_record_text(old->second), ko_record_text(r));
    }
}

void log_best3_changes(Db& db, const Best3Picks& before, const Best3Picks& after) {
    const auto pick = [](const Best3Picks& picks, int mid) {
        const auto p = picks.find(mid);
        return p == picks.end() ? std::string(NONE) : p->second;
    };
    // Goes over the fixed slots instead of either map, so a new pick and a cleared pick both show
    // up, with the dash on the empty side.
    for (const auto& slot : tournament::best3_slots())
        log_admin(db, AdminAction::Best3, tournament::ko_match_title(slot.id) + " (beste nummer 3)",
                  pick(before, slot.id), pick(after, slot.id));
}

AdminLogPage read_admin_log(std::optional<AdminAction> only, long long offset, long long limit) {
    auto db = get_db();
    ReadSnapshot snapshot(db);  // the count and the rows from one moment
    // ?1 appears twice but is bound once: NULL makes the first test true for every row, a code
    // leaves only the rows of that kind. Both statements share this text, so total counts the same
    // rows that are paged.
    const char* const WHERE = " WHERE ?1 IS NULL OR kind = ?1";
    AdminLogPage page;
    SQLite::Statement count(sqlite(db), std::string("SELECT COUNT(*) FROM admin_log") + WHERE);
    only ? count.bind(1, admin_action_code(*only)) : count.bind(1);
    count.executeStep();
    page.total = count.getColumn(0).getInt64();

    // Ids rise with each insert, so id DESC is newest first; offset 50 with limit 50 gives the
    // 51st to the 100th newest row.
    SQLite::Statement q(sqlite(db), std::string("SELECT id, logged_at, kind, subject, value_before, value_after FROM admin_log") +
                                WHERE + " ORDER BY id DESC LIMIT ?2 OFFSET ?3");
    only ? q.bind(1, admin_action_code(*only)) : q.bind(1);
    q.bind(2, static_cast<int64_t>(limit));
    q.bind(3, static_cast<int64_t>(offset));
    while (q.executeStep()) {
        AdminLogRow row;
        row.id = q.getColumn(0).getInt64();
        row.at = q.getColumn(1).getString();
        row.code = q.getColumn(2).getString();
        row.action = admin_action_from_code(row.code);
        row.subject = q.getColumn(3).getString();
        row.before = q.getColumn(4).getString();
        row.after = q.getColumn(5).getString();
        page.rows.push_back(std::move(row));
    }
    return page;
}

void create_admin_log(Db& db) {
    // AUTOINCREMENT never hands out an id twice, so id order stays insertion order. A table that
    // already exists is left as it is.
    sqlite(db).exec(R"(CREATE TABLE IF NOT EXISTS admin_log (
        id INTEGER PRIMARY KEY AUTOINCREMENT,
        logged_at TEXT NOT NULL,
        kind TEXT NOT NULL,
        subject TEXT NOT NULL,
        value_before TEXT NOT NULL,
        value_after TEXT NOT NULL))");
    sqlite(db).exec("CREATE INDEX IF NOT EXISTS admin_log_kind ON admin_log (kind, id)");
}

}  // namespace kp::storage
