// The connection discipline, and with it every typed reader and writer. Code above storage that
// needs no connection of its own includes only the typed headers, which keep SQLite out.
#pragma once
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <memory>
#include <optional>
#include <string>

#include "storage/participants.hpp"
#include "storage/predictions.hpp"
#include "storage/schema.hpp"

namespace kp::storage {

// A connection for one operation. When the operation lets it go with no transaction or statement
// open, the connection waits for this thread's next operation instead of closing: opening one and
// parsing the schema costs about 170 µs here, a read on an open one 4 µs. Every operation still
// runs its own transactions, so each read sees the latest committed data.
class StatementCache;

class Db : public SQLite::Database {
public:
    Db(SQLite::Database&& db, std::unique_ptr<StatementCache> statements);
    Db(Db&&) noexcept;
    Db& operator=(Db&&) = delete;
    ~Db();

private:
    // Destroyed before the connection closes: a connection with live statements cannot close.
    std::unique_ptr<StatementCache> statements_;
};

// A statement for one use, prepared once per kept connection and SQL text and kept with that
// connection (parsing one cost about a tenth of a small page). It comes reset, with no values
// bound, and is reset again when let go, so that no read stays open on the connection and the
// next use sees the latest committed data. On a connection get_db did not make, or while the
// same text is already in use on this connection, it is a statement of its own.
class Query {
public:
    Query(SQLite::Database& db, const char* sql);
    Query(const Query&) = delete;
    Query& operator=(const Query&) = delete;
    ~Query();
    SQLite::Statement& operator*() { return *statement_; }
    SQLite::Statement* operator->() { return statement_; }

private:
    std::optional<SQLite::Statement> own_;
    SQLite::Statement* statement_ = nullptr;
    bool* in_use_ = nullptr;  // the kept statement's mark, when this is one
};

// This thread's idle connection to paths().db_path, else a new one (the file created when
// absent) that waits up to 5 s for a lock and commits as set_synchronous sets, nothing else set.
// An idle connection whose file was since moved, deleted or replaced is closed, not reused.
// Whatever writes does so through write_transaction (storage/transaction.hpp).
Db get_db();

// Commits wait for the disk only as far as the file's journal mode needs; every connection is
// set so when opened (and again by whoever changes the mode).
void set_synchronous(SQLite::Database& db);

// Closes this thread's idle connections, and makes every thread close its own before reuse.
void close_idle_connections();

// Local time now as stored in updated_at / created_at columns.
std::string now_stamp();

}  // namespace kp::storage
