#include "storage/transaction.hpp"

#include <sqlite3.h>

#include "storage/sqlite.hpp"

namespace kp::storage {
namespace {

// Each attempt waits up to the busy wait of get_db (lock_wait, 5 s) for the lock; three cover a
// backup or a synchronisation that holds it long, and still answer a visitor within a quarter of
// a minute.
constexpr int WRITE_ATTEMPTS = 3;

// The connection of the write transaction open on this thread, if any.
thread_local Db* open_write = nullptr;

void run_nested(Db& db, const std::function<void(Db&)>& work) {
    SQLite::Database& c = sqlite(db);
    c.exec("SAVEPOINT nested_write");
    try {
        work(db);
    } catch (...) {
        c.exec("ROLLBACK TO nested_write");
        c.exec("RELEASE nested_write");
        throw;
    }
    c.exec("RELEASE nested_write");
}

}  // namespace

ReadSnapshot::ReadSnapshot(Db& db) : db_(db) {
    sqlite(db_).exec("PRAGMA query_only = ON");
    sqlite(db_).exec("BEGIN DEFERRED");
}

ReadSnapshot::~ReadSnapshot() {
    // Nothing was written, so ending it cannot lose anything; a kept connection must leave clean.
    sqlite(db_).tryExec("COMMIT");
    sqlite(db_).tryExec("PRAGMA query_only = OFF");
}

DbFailure db_failure(const std::exception& e) {
    const auto* failure = dynamic_cast<const SQLite::Exception*>(&e);
    if (!failure) return DbFailure::None;
    // Extended codes (SQLITE_IOERR_WRITE, SQLITE_READONLY_DBMOVED, ...) carry their primary code
    // in the low byte.
    const int extended = failure->getExtendedErrorCode();
    switch ((extended > 0 ? extended : failure->getErrorCode()) & 0xff) {
        case SQLITE_BUSY: return DbFailure::Busy;
        case SQLITE_FULL: return DbFailure::DiskFull;
        case SQLITE_READONLY: return DbFailure::ReadOnly;
        case SQLITE_IOERR: return DbFailure::DiskError;
        case SQLITE_CANTOPEN: return DbFailure::CannotOpen;
        default: return DbFailure::Other;
    }
}

void write_transaction(const std::function<void(Db&)>& work) {
    if (open_write) return run_nested(*open_write, work);
    for (int attempt = 1;; ++attempt) {
        try {
            Db db = get_db();
            SQLite::Transaction tx(sqlite(db), SQLite::TransactionBehavior::IMMEDIATE);
            open_write = &db;
            struct Closed {
                ~Closed() { open_write = nullptr; }
            } closed;
            work(db);
            tx.commit();
            return;
        } catch (const SQLite::Exception& e) {
            if (!is_busy(e) || attempt == WRITE_ATTEMPTS) throw;
        }
    }
}

}  // namespace kp::storage
