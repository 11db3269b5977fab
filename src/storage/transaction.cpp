#include "storage/transaction.hpp"

#include <sqlite3.h>

#include "storage/db.hpp"

namespace kp::storage {
namespace {

// Each attempt waits up to the busy wait of get_db (5 s) for the lock; three cover a backup or a
// synchronisation that holds it long, and still answer a visitor within a quarter of a minute.
constexpr int WRITE_ATTEMPTS = 3;

// The connection of the write transaction open on this thread, if any.
thread_local SQLite::Database* open_write = nullptr;

void run_nested(SQLite::Database& db, const std::function<void(SQLite::Database&)>& work) {
    db.exec("SAVEPOINT nested_write");
    try {
        work(db);
    } catch (...) {
        db.exec("ROLLBACK TO nested_write");
        db.exec("RELEASE nested_write");
        throw;
    }
    db.exec("RELEASE nested_write");
}

}  // namespace

ReadSnapshot::ReadSnapshot(SQLite::Database& db) : db_(db) {
    db_.exec("PRAGMA query_only = ON");
    db_.exec("BEGIN DEFERRED");
}

ReadSnapshot::~ReadSnapshot() {
    // Nothing was written, so ending it cannot lose anything; a kept connection must leave clean.
    db_.tryExec("COMMIT");
    db_.tryExec("PRAGMA query_only = OFF");
}

bool is_busy(const SQLite::Exception& e) { return (e.getErrorCode() & 0xff) == SQLITE_BUSY; }

void write_transaction(const std::function<void(SQLite::Database&)>& work) {
    if (open_write) return run_nested(*open_write, work);
    for (int attempt = 1;; ++attempt) {
        try {
            Db db = get_db();
            SQLite::Transaction tx(db, SQLite::TransactionBehavior::IMMEDIATE);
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
