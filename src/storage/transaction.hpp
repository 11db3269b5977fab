// The one kind of transaction that writes, the snapshot that reads, and what a failure of the
// database was. Code above storage composes typed writers in them without knowing SQLite.
#pragma once
#include <exception>
#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

namespace kp::storage {

class Db;

// Runs `work` on a connection of this thread inside one BEGIN IMMEDIATE transaction: committed
// when work returns, rolled back when it throws. The write lock is taken before the first read,
// so a busy database makes the transaction wait (the connection's busy wait) instead of failing:
// a deferred transaction that has read cannot wait for the lock once another connection writes.
// A database still locked after that wait is tried again, the whole work, a few times, after
// which the busy failure (is_busy) goes to the caller. So `work` may run more than once and must
// change nothing but the database. Inside an open write transaction of this thread, work joins it
// (as a savepoint) instead of waiting on a second connection for the thread's own lock.
void write_transaction(const std::function<void(Db&)>& work);

// The same for work that returns a value, such as the answer to a save.
template <typename Work>
    requires(!std::is_void_v<std::invoke_result_t<Work&, Db&>>)
auto write_transaction(Work&& work) {
    std::optional<std::invoke_result_t<Work&, Db&>> result;
    write_transaction([&](Db& db) { result.emplace(work(db)); });
    return std::move(*result);
}

// One consistent moment for several reads on `db`, until the snapshot goes: a deferred
// transaction, which takes no write lock and so never waits for a writer. It refuses writes (a
// write belongs in write_transaction, where a busy database waits instead of failing).
class ReadSnapshot {
public:
    explicit ReadSnapshot(Db& db);
    ~ReadSnapshot();
    ReadSnapshot(const ReadSnapshot&) = delete;
    ReadSnapshot& operator=(const ReadSnapshot&) = delete;

private:
    Db& db_;
};

// What a failure that a storage call threw was, as far as the answer to it depends on it.
enum class DbFailure {
    None,        // not a failure of the database
    Busy,        // another connection held the lock beyond every wait
    DiskFull,
    ReadOnly,    // the file or its medium refuses writes
    DiskError,   // a read or write of the disk failed
    CannotOpen,
    Other,       // any other failure of the database (a broken constraint, a damaged file)
};
DbFailure db_failure(const std::exception& e);

// Whether the database failed because another connection held the lock too long.
inline bool is_busy(const std::exception& e) { return db_failure(e) == DbFailure::Busy; }

}  // namespace kp::storage
