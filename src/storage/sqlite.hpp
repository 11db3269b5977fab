// Inside storage only: the SQLite connection behind a Db, and statements on it. Nothing above
// storage includes this.
#pragma once
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <memory>
#include <optional>

#include "storage/db.hpp"

namespace kp::storage {

class StatementCache;

struct Db::Connection {
    Connection(SQLite::Database&& db, std::unique_ptr<StatementCache> kept);
    ~Connection();
    SQLite::Database sqlite;
    // Declared after the connection, so finalized before it closes: a connection with live
    // statements cannot close.
    std::unique_ptr<StatementCache> statements;
};

inline SQLite::Database& sqlite(Db& db) { return db.connection().sqlite; }

// A column that may hold NULL.
inline std::optional<int> optional_int(const SQLite::Column& c) {
    if (c.isNull()) return std::nullopt;
    return c.getInt();
}

// A statement for one use, prepared once per kept connection and SQL text and kept with that
// connection (parsing one cost about a tenth of a small page). It comes reset, with no values
// bound, and is reset again when let go, so that no read stays open on the connection and the
// next use sees the latest committed data. While the same text is already in use on this
// connection, or when the connection keeps as many as it may, it is a statement of its own.
class Query {
public:
    Query(Db& db, const char* sql);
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

// Commits wait for the disk only as far as the file's journal mode needs; every connection is
// set so when opened (and again by whoever changes the mode).
void set_synchronous(SQLite::Database& db);

}  // namespace kp::storage
