/*
 * Reads and changes participants, together with the predictions, settings and log entries that
 * belong to such a change. Reads run on a connection from get_db() or on the caller's, while
 * changes run inside write_transaction. A change to one existing participant goes through
 * change_participant, which reads the row, passes it to a callback that writes and logs, and
 * returns the old row. Full rows are built by read_participant from queries that add the session
 * generation to the table's own columns.
 */
#include "storage/participants.hpp"

#include <sqlite3.h>

#include <cstdint>

#include "storage/admin_log.hpp"
#include "storage/settings.hpp"
#include "storage/sqlite.hpp"
#include "storage/transaction.hpp"
#include "util/text.hpp"

namespace kp::storage {
namespace {

// Every participant read: the row and its session generation (the key of participant_session_gen_key).
constexpr const char* SELECT_PARTICIPANT =
    "SELECT *, (SELECT value FROM settings WHERE key = 'session_gen_pid_' || participants.id) AS session_gen "
    "FROM participants ";

// Columns are found by name, so their order is free, but a query passed here must yield each name
// below, session_gen included; `SELECT *` alone would not do.
Participant read_participant(const SQLite::Statement& q) {
    Participant p;
    p.id = q.getColumn("id").getInt64();
    p.name = q.getColumn("name").getString();
    p.email = q.getColumn("email").getString();
    p.password_hash = q.getColumn("password_hash").getString();
    p.approved = q.getColumn("approved").getInt();
    p.unlocked = q.getColumn("unlocked").getInt();
    p.created_at = q.getColumn("created_at").getString();
    p.paid = q.getColumn("paid").getInt();
    // The subquery yields NULL when the participant has no such setting, which reads as an empty
    // text. A text that gives no number counts as generation 0.
    p.session_gen = text::parse_int(q.getColumn("session_gen").getString()).value_or(0);
    return p;
}

// Steps once, so with several matches the query's ORDER BY decides which row is returned.
std::optional<Participant> first_participant(SQLite::Statement& q) {
    if (!q.executeStep()) return std::nullopt;
    return read_participant(q);
}

// The SQL text is static, so the pointer given to Query stays valid after this call.
std::optional<Participant> participant_by_id(Db& db, long long pid) {
    static const std::string sql = std::string(SELECT_PARTICIPANT) + "WHERE id = ?";
    Query q(db, sql.c_str());
    q->bind(1, static_cast<int64_t>(pid));
    return first_participant(*q);
}

// kp_lower(text): text::lower inside SQL, for comparing addresses as Unicode text.
void sql_lower(sqlite3_context* ctx, int, sqlite3_value** argv) {
    // NULL stays NULL, so the comparison in participant_by_email is not true for such a row and
    // passes over it.
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return sqlite3_result_null(ctx);
    // The text is fetched before its byte count: sqlite3_value_text may convert the value to
    // UTF-8, and the count must be that of the converted form.
    const auto* chars = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
    const std::string out = text::lower(std::string_view(chars, size_t(sqlite3_value_bytes(argv[0]))));
    // SQLITE_TRANSIENT makes SQLite copy the bytes at once; `out` is gone when this function
    // returns.
    sqlite3_result_text(ctx, out.data(), int(out.size()), SQLITE_TRANSIENT);
}

// A scan of the table, since no index can hold kp_lower (any other tool that writes the table would
// then fail on it); a thousand rows take a fraction of a millisecond, and every lookup costs the same.
std::optional<Participant> participant_by_email(Db& db, const std::string& email) {
    // SQL functions belong to one connection, so kp_lower is registered here before the statement
    // naming it is prepared. Registering it again just replaces it.
    sqlite(db).createFunction("kp_lower", 1, true, nullptr, sql_lower);
    // `email = ?2` is 1 for the exact spelling and 0 otherwise, so DESC puts the exact one first
    // and the lowest id settles the rest. With id 4 stored as "ABC" and id 9 as "abc", looking up
    // "abc" gives 9 and "Abc" gives 4.
    SQLite::Statement q(sqlite(db), std::string(SELECT_PARTICIPANT) + "WHERE kp_lower(email) = ?1 ORDER BY email = ?2 DESC, id LIMIT 1");
    q.bind(1, text::lower(email));
    q.bind(2, email);
    return first_participant(q);
}

// The columns an administrator switches; the names never come from a request.
enum class Flag { Approved, Paid, Unlocked };

// SQL cannot bind a column name, so each flag has its own full statement. All take the value first
// and the id second, the order in which set_flag binds them.
const char* update_of(Flag f) {
    switch (f) {
        case Flag::Approved: return "UPDATE participants SET approved = ? WHERE id = ?";
        case Flag::Paid: return "UPDATE participants SET paid = ? WHERE id = ?";
        case Flag::Unlocked: return "UPDATE participants SET unlocked = ? WHERE id = ?";
    }
    return nullptr;
}

// The log entry of switching a flag, in the words of the participants page.
void log_flag(Db& db, Flag flag, const Participant& p, bool on) {
    // `p` is the row from before the update: the old word comes from it, the new one from `on`.
    // Setting a flag to the value it already has passes two equal words.
    const std::string subject = participant_subject(p);
    switch (flag) {
        case Flag::Approved: {
            const auto word = [](bool v) { return v ? "goedgekeurd" : "wacht op goedkeuring"; };
            return log_admin(db, AdminAction::Approve, subject, word(p.approved), word(on));
        }
        case Flag::Paid: {
            const auto word = [](bool v) { return v ? "betaald" : "niet betaald"; };
            return log_admin(db, AdminAction::Payment, subject, word(p.paid), word(on));
        }
        case Flag::Unlocked: {
            const auto word = [](bool v) { return v ? "ontgrendeld" : "vergrendeld"; };
            return log_admin(db, AdminAction::Unlock, subject, word(p.unlocked), word(on));
        }
    }
}

// `sql` must take the participant id as its one parameter. A COUNT(*) without GROUP BY yields one
// row even when nothing matches, so the step's result needs no test.
long long count_of(Db& db, const char* sql, long long pid) {
    SQLite::Statement q(sqlite(db), sql);
    q.bind(1, static_cast<int64_t>(pid));
    q.executeStep();
    return q.getColumn(0).getInt64();
}

// Reads the row and changes it in one transaction, so the answer names the row that was changed
// and the administrator's log the value it had.
template <typename Change>
std::optional<Participant> change_participant(long long pid, Change change) {
    // A missing row skips `change`, so the callbacks may count on `before` being a stored row. It
    // is a copy, which their updates leave untouched.
    return write_transaction([&](Db& db) {
        auto before = participant_by_id(db, pid);
        if (before) change(db, *before);
        return before;
    });
}

std::optional<Participant> set_flag(long long pid, Flag flag, bool on) {
    return change_participant(pid, [&](Db& db, const Participant& before) {
        SQLite::Statement q(sqlite(db), update_of(flag));
        q.bind(1, on ? 1 : 0);
        q.bind(2, static_cast<int64_t>(pid));
        q.exec();
        log_flag(db, flag, before, on);
    });
}

}  // namespace

std::optional<Participant> get_participant_by_email(const std::string& email) {
    auto db = get_db();
    return participant_by_email(db, email);
}

std::optional<Participant> get_participant_by_id(long long pid) {
    auto db = get_db();
    return participant_by_id(db, pid);
}

// On the caller's connection, so within a transaction it also sees what that transaction has
// written so far.
std::optional<Participant> get_participant_by_id(Db& db, long long pid) { return participant_by_id(db, pid); }

std::optional<long long> insert_participant(const std::string& name, const std::string& email,
                                            const std::string& password_hash, Approval approval) {
    // Check and insert under one write lock: concurrent registrations of one address queue here.
    return write_transaction([&](Db& db) -> std::optional<long long> {
        // A stored address that differs only in capitals also counts as in use. The new address
        // itself is stored as given, not lower-cased.
        if (participant_by_email(db, email)) return std::nullopt;
        SQLite::Statement ins(sqlite(db), "INSERT INTO participants (name, email, password_hash, approved) VALUES (?, ?, ?, ?)");
        ins.bind(1, name);
        ins.bind(2, email);
        ins.bind(3, password_hash);
        ins.bind(4, approval == Approval::Approved ? 1 : 0);
        try {
            ins.exec();
        } catch (const SQLite::Exception& e) {
            // A writer outside this function (an older copy of the program) may still win the race.
            if (e.getExtendedErrorCode() == SQLITE_CONSTRAINT_UNIQUE) return std::nullopt;
            // Only the unique constraint means "address in use"; other failures reach the caller
            // as exceptions.
            throw;
        }
        // SQLite keeps this id per connection, so another connection's insert cannot change it. An
        // insert on this connection placed before this line would.
        return sqlite(db).getLastInsertRowid();
    });
}

// Columns are read by position: 0 id, 1 name, 2 paid. A change to the SELECT must keep that order.
std::vector<Member> approved_members(Db& db) {
    RowCursor q(db, "SELECT id, name, paid FROM participants WHERE approved = 1");
    std::vector<Member> out;
    while (q.next()) out.push_back({q[0].int64(), std::string(q[1].text()), q[2].integer() == 1});
    return out;
}

// Absent for an unknown id and for a participant still waiting for approval; the caller cannot
// tell which.
std::optional<Member> approved_member(Db& db, long long pid) {
    RowCursor q(db, "SELECT id, name, paid FROM participants WHERE approved = 1 AND id = ?");
    q.bind(1, pid);
    if (!q.next()) return std::nullopt;
    return Member{q[0].int64(), std::string(q[1].text()), q[2].integer() == 1};
}

std::vector<Member> approved_members() {
    auto db = get_db();
    return approved_members(db);
}

// The counts are subqueries rather than joins: joined, 6 match rows and 2 group rows would make 12
// rows and inflate both counts. Someone without predictions stays in the list with zeros.
std::vector<ParticipantSummary> participant_summaries() {
    auto db = get_db();
    // One query; the subqueries use each table's key index.
    SQLite::Statement q(sqlite(db), R"(SELECT p.*,
        (SELECT value FROM settings WHERE key = 'session_gen_pid_' || p.id) AS session_gen,
        (SELECT COUNT(*) FROM match_preds m WHERE m.participant_id = p.id) AS n_matches,
        (SELECT COUNT(*) FROM group_preds g WHERE g.participant_id = p.id) AS n_groups,
        (SELECT COUNT(*) FROM ko_preds k WHERE k.participant_id = p.id AND k.winner IS NOT NULL AND k.winner <> '') AS n_ko
        FROM participants p ORDER BY p.approved DESC, p.created_at DESC, p.id DESC)");
    std::vector<ParticipantSummary> out;
    while (q.executeStep())
        out.push_back({read_participant(q), q.getColumn("n_matches").getInt64(), q.getColumn("n_groups").getInt64(),
                       q.getColumn("n_ko").getInt64()});
    return out;
}

// Approval goes one way here. Turning down a pending participant is done by delete_participant,
// which then logs a Reject.
std::optional<Participant> approve_participant(long long pid) { return set_flag(pid, Flag::Approved, true); }
std::optional<Participant> set_paid(long long pid, bool paid) { return set_flag(pid, Flag::Paid, paid); }
std::optional<Participant> set_unlocked(long long pid, bool unlocked) { return set_flag(pid, Flag::Unlocked, unlocked); }

std::optional<Participant> set_password_hash(long long pid, const std::string& hash) {
    return change_participant(pid, [&](Db& db, const Participant& before) {
        SQLite::Statement q(sqlite(db), "UPDATE participants SET password_hash = ? WHERE id = ?");
        q.bind(1, hash);
        q.bind(2, static_cast<int64_t>(pid));
        q.exec();
        // Hash and generation change in one transaction, and SELECT_PARTICIPANT reads both in one
        // statement, so a sign-in cannot pair the new hash with the old generation.
        raise_session_gen(db, participant_session_gen_key(pid));
        // The entry holds fixed words; the hash itself stays out of the log.
        log_admin(db, AdminAction::PasswordReset, participant_subject(before), "—", "nieuw wachtwoord ingesteld");
    });
}

std::optional<Participant> delete_participant(long long pid) {
    // The participant's row goes last, so no prediction row points at a missing participant
    // halfway, which an enforced foreign key would refuse.
    static const char* const STATEMENTS[] = {
        "DELETE FROM match_preds WHERE participant_id = ?",
        "DELETE FROM group_preds WHERE participant_id = ?",
        "DELETE FROM ko_preds WHERE participant_id = ?",
        "DELETE FROM participants WHERE id = ?",
    };
    // The counts are taken before the deletes, after which they would be 0. The KO count here
    // includes records without a winner, unlike n_ko in participant_summaries.
    return change_participant(pid, [&](Db& db, const Participant& before) {
        const std::string removed =
            before.email + "; " + std::to_string(count_of(db, "SELECT COUNT(*) FROM match_preds WHERE participant_id = ?", pid)) +
            " wedstrijden, " + std::to_string(count_of(db, "SELECT COUNT(*) FROM group_preds WHERE participant_id = ?", pid)) +
            " groepen, " + std::to_string(count_of(db, "SELECT COUNT(*) FROM ko_preds WHERE participant_id = ?", pid)) + " KO";
        // The same removal is logged as Delete for an approved participant and as Reject for a
        // pending one.
        if (before.approved)
            log_admin(db, AdminAction::Delete, participant_subject(before), "goedgekeurd, " + removed, "verwijderd");
        else
            log_admin(db, AdminAction::Reject, participant_subject(before), "wacht op goedkeuring, " + removed, "afgewezen");
        for (const char* sql : STATEMENTS) {
            SQLite::Statement q(sqlite(db), sql);
            q.bind(1, static_cast<int64_t>(pid));
            q.exec();
        }
    });
}

void set_lock_all(bool on) {
    const auto state = [](bool locked, long long unlocked) {
        return std::string(locked ? "alles vergrendeld" : "geen algemene vergrendeling") + ", " +
               std::to_string(unlocked) + " deelnemer(s) individueel ontgrendeld";
    };
    write_transaction([&](Db& db) {
        // The old state is read before the update below clears it. Only a stored "1" counts as
        // locked; a missing setting reads as "0".
        const bool was_locked = get_setting_val(db, "force_locked", "0") == "1";
        const long long unlocked =
            sqlite(db).execAndGet("SELECT COUNT(*) FROM participants WHERE approved = 1 AND unlocked = 1").getInt64();
        // Individual unlocks are cleared whether the lock goes on or off, which is why the new
        // state is logged with 0. Participants not yet approved keep their value.
        sqlite(db).exec("UPDATE participants SET unlocked = 0 WHERE approved = 1");
        save_setting_val(db, "force_locked", on ? "1" : "0");
        log_admin(db, on ? AdminAction::LockAll : AdminAction::UnlockAll, "Alle deelnemers", state(was_locked, unlocked),
                  state(on, 0));
    });
}

std::vector<Contact> participant_contacts() {
    auto db = get_db();
    SQLite::Statement q(sqlite(db), "SELECT name, email FROM participants ORDER BY name, email, id");
    std::vector<Contact> out;
    while (q.executeStep()) out.push_back({q.getColumn(0).getString(), q.getColumn(1).getString()});
    return out;
}

PoolCounts pool_counts() {
    auto db = get_db();
    return pool_counts(db);
}

// The subqueries must stand in the order of PoolCounts' fields, which are filled by position.
// group_results counts the rows of match_results, so it is a number of matches, not of groups. One
// statement reads all five, so they describe the same moment.
PoolCounts pool_counts(Db& db) {
    SQLite::Statement q(sqlite(db), R"(SELECT
        (SELECT COUNT(*) FROM participants),
        (SELECT COUNT(*) FROM participants WHERE approved = 1),
        (SELECT COUNT(*) FROM participants WHERE approved = 0),
        (SELECT COUNT(*) FROM match_results),
        (SELECT COUNT(*) FROM ko_results))");
    q.executeStep();
    return {q.getColumn(0).getInt64(), q.getColumn(1).getInt64(), q.getColumn(2).getInt64(), q.getColumn(3).getInt64(),
            q.getColumn(4).getInt64()};
}

}  // namespace kp::storage
