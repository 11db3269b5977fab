// The one kind of transaction that writes. Code above storage composes typed writers in it
// without including SQLite.
#pragma once
#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

namespace SQLite {
class Database;
class Exception;
}  // namespace SQLite

namespace kp::storage {

// Runs `work` on a connection of this thread inside one BEGIN IMMEDIATE transaction: committed
// when work returns, rolled back when it throws. The write lock is taken before the first read,
// so a busy database makes the transaction wait (the connection's busy wait) instead of failing:
// a deferred transaction that has read cannot wait for the lock once another connection writes.
// A database still locked after that wait is tried again, the whole work, a few times, after
// which the busy SQLite::Exception goes to the caller. So `work` may run more than once and must
// change nothing but the database. Inside an open write transaction of this thread, work joins it
// (as a savepoint) instead of waiting on a second connection for the thread's own lock.
void write_transaction(const std::function<void(SQLite::Database&)>& work);

// The same for work that returns a value, such as the answer to a save.
template <typename Work>
    requires(!std::is_void_v<std::invoke_result_t<Work&, SQLite::Database&>>)
auto write_transaction(Work&& work) {
    std::optional<std::invoke_result_t<Work&, SQLite::Database&>> result;
    write_transaction([&](SQLite::Database& db) { result.emplace(work(db)); });
    return std::move(*result);
}

// One consistent moment for several reads on `db`, until the snapshot goes: a deferred
// transaction, which takes no write lock and so never waits for a writer. It refuses writes (a
// write belongs in write_transaction, where a busy database waits instead of failing).
class ReadSnapshot {
public:
    explicit ReadSnapshot(SQLite::Database& db);
    ~ReadSnapshot();
    ReadSnapshot(const ReadSnapshot&) = delete;
    ReadSnapshot& operator=(const ReadSnapshot&) = delete;

private:
    SQLite::Database& db_;
};

// Whether SQLite failed because another connection held the lock too long.
bool is_busy(const SQLite::Exception& e);

}  // namespace kp::storage
