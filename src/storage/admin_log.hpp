// The administrator's log: one row per change the administrator makes, written inside the
// transaction of that change, so a failed change logs nothing and a logged change happened. The
// program only appends to it; a backup neither carries nor replaces it.
#pragma once
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "storage/participants.hpp"
#include "storage/predictions.hpp"
#include "tournament/types.hpp"

namespace kp::storage {

class Db;  // storage/db.hpp

// What an administrator did. The stored code (admin_action_code) never changes once used.
enum class AdminAction {
    Approve,
    Reject,
    Delete,
    Payment,
    Unlock,
    LockAll,
    UnlockAll,
    PasswordReset,
    GroupResult,
    KoResult,
    Best3,
    SyncSettings,
    SyncReset,
    ChatClear,
    Points,
    Prizes,
    Port,
    Logo,
    AdminPassword,
    Smtp,
    Reminders,
    Import,
    Simulation,
};
const std::vector<AdminAction>& admin_actions();  // in declaration order
const char* admin_action_code(AdminAction action);
std::optional<AdminAction> admin_action_from_code(const std::string& code);

// Appends one row inside the caller's transaction, stamped now. A change that leaves the value as
// it was (before == after) is no change and writes nothing. Never pass a secret in either value.
void log_admin(Db& db, AdminAction action, const std::string& subject, const std::string& before,
               const std::string& after);

// Writes settings like save_setting_vals, in one transaction with their log row: one row for the
// action that names each key it changes with its old and new value ("inleg: 10" → "inleg: 15").
// The values of secrets (passwords, keys and their hashes) are never logged, only that they
// changed; long values (an uploaded logo) are cut short.
void save_admin_settings(AdminAction action, const std::vector<std::pair<std::string, std::string>>& values);

// The subject of a row about a participant: "Jan (#3)".
std::string participant_subject(const Participant& p);

// One row per match whose stored result a save changes (absent before counts as "—"), the match
// and the results as tournament's texts name them.
void log_group_result_changes(Db& db, const ScoresByGroup& before, const std::vector<ScoreRow>& rows);
void log_ko_result_changes(Db& db, const KoMap& before, const KoMap& records);
void log_best3_changes(Db& db, const Best3Picks& before, const Best3Picks& after);

struct AdminLogRow {
    long long id = 0;
    std::string at;
    std::optional<AdminAction> action;  // absent: a code this version does not know
    std::string code, subject, before, after;
};
struct AdminLogPage {
    std::vector<AdminLogRow> rows;  // newest first
    long long total = 0;            // rows matching the filter
};
// `limit` rows from `offset`, of one kind or all.
AdminLogPage read_admin_log(std::optional<AdminAction> only, long long offset, long long limit);

void create_admin_log(Db& db);

}  // namespace kp::storage
