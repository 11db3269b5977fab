// Inside storage only: the SQLite connection behind a Db, and statements on it. Nothing above
// storage includes this.
#pragma once
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <sqlite3.h>

#include <memory>
#include <optional>
#include <string_view>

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

// A statement on SQLite's own interface, for the readers that pass every row of a table: a
// SQLiteCpp column object counts a shared pointer up and down for every value it reads.
class RowCursor {
public:
    // One value of the current row, taken once: every sqlite3_column_* call of its own would go
    // through the statement's checks again. Used on the connection's own thread only, as every
    // connection is.
    class Value {
    public:
        explicit Value(sqlite3_value* v) : v_(v) {}
        int type() const { return sqlite3_value_type(v_); }
        bool is_integer() const { return type() == SQLITE_INTEGER; }
        long long int64() const { return sqlite3_value_int64(v_); }
        int integer() const { return sqlite3_value_int(v_); }
        // Empty for NULL.
        std::string_view text() const {
            const auto* chars = reinterpret_cast<const char*>(sqlite3_value_text(v_));
            return chars ? std::string_view(chars, size_t(sqlite3_value_bytes(v_))) : std::string_view();
        }
        // As optional_int below.
        std::optional<int> optional_int() const {
            if (type() == SQLITE_NULL) return std::nullopt;
            return sqlite3_value_int(v_);
        }

    private:
        sqlite3_value* v_;
    };

    RowCursor(Db& db, const char* sql);
    RowCursor(const RowCursor&) = delete;
    RowCursor& operator=(const RowCursor&) = delete;
    ~RowCursor();
    void bind(int index, long long value);
    // The next row; false after the last. Throws SQLite::Exception on failure.
    bool next();
    // Valid until the next row.
    Value operator[](int column) const { return Value(sqlite3_column_value(statement_, column)); }

private:
    sqlite3* db_;
    sqlite3_stmt* statement_ = nullptr;
};

// Commits wait for the disk only as far as the file's journal mode needs; every connection is
// set so when opened (and again by whoever changes the mode).
void set_synchronous(SQLite::Database& db);

}  // namespace kp::storage
