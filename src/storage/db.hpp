// The connection that code above storage holds and hands to the typed readers and writers. What
// it is made of (SQLite) stays inside storage: storage/sqlite.hpp.
#pragma once
#include <chrono>
#include <memory>
#include <string>

namespace kp::storage {

// A connection for one operation. When the operation lets it go with no transaction or statement
// open, the connection waits for this thread's next operation instead of closing: opening one and
// parsing the schema costs about 170 µs here, a read on an open one 4 µs. Every operation still
// runs its own transactions, so each read sees the latest committed data.
class Db {
public:
    struct Connection;  // storage's inside of it

    Db(Db&&) noexcept;
    Db& operator=(Db&&) = delete;
    ~Db();

    // The database file it is open on.
    const std::string& file() const;

    Connection& connection() { return *connection_; }

private:
    explicit Db(std::unique_ptr<Connection> connection);
    friend Db get_db();

    std::unique_ptr<Connection> connection_;
};

// This thread's idle connection to paths().db_path, else a new one (the file created when
// absent) that waits up to lock_wait() for a lock and commits as the file's journal mode needs,
// nothing else set. An idle connection whose file was since moved, deleted or replaced is closed, not
// reused. Whatever writes does so through write_transaction (storage/transaction.hpp).
Db get_db();

// How long a statement waits for another connection's lock before it fails busy: 5 s, for every
// connection of the process. Tests that show the failure set it shorter, in process, and put it
// back; nothing else sets it.
inline constexpr std::chrono::milliseconds LOCK_WAIT = std::chrono::seconds(5);
std::chrono::milliseconds lock_wait();
void set_lock_wait(std::chrono::milliseconds wait);

// Closes this thread's idle connections, and makes every thread close its own before reuse.
void close_idle_connections();

// Local time now as stored in updated_at / created_at columns.
std::string now_stamp();

}  // namespace kp::storage
