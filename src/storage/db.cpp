#include "storage/db.hpp"

#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <unordered_map>
#include <vector>

#include "storage/sqlite.hpp"
#include "util/clock.hpp"
#include "util/paths.hpp"
#include "util/per_thread.hpp"
#include "util/timefmt.hpp"

namespace kp::storage {

// The kept statements of one connection.
class StatementCache {
public:
    struct Entry {
        std::unique_ptr<SQLite::Statement> statement;
        bool in_use = false;
    };

    explicit StatementCache(sqlite3* handle) : handle_(handle) {}
    StatementCache(const StatementCache&) = delete;
    StatementCache& operator=(const StatementCache&) = delete;

    // The kept statement of this text; null when there are too many to keep another.
    Entry* entry(SQLite::Database& db, const char* sql) {
        const auto it = entries_.find(sql);
        if (it != entries_.end()) return &it->second;
        // Readers with texts built per call (lists of placeholders) must not fill it without end.
        if (entries_.size() >= LIMIT) return nullptr;
        return &entries_.emplace(sql, Entry{std::make_unique<SQLite::Statement>(db, sql)}).first->second;
    }

    // True when the connection has no statements but these, none of them under way.
    bool only_idle_statements() const {
        size_t count = 0;
        for (sqlite3_stmt* st = sqlite3_next_stmt(handle_, nullptr); st; st = sqlite3_next_stmt(handle_, st)) {
            if (sqlite3_stmt_busy(st)) return false;
            ++count;
        }
        return count == entries_.size();
    }

private:
    static constexpr size_t LIMIT = 64;
    sqlite3* handle_;
    std::unordered_map<std::string, Entry> entries_;
};

Db::Connection::Connection(SQLite::Database&& db, std::unique_ptr<StatementCache> kept)
    : sqlite(std::move(db)), statements(std::move(kept)) {}

Db::Connection::~Connection() = default;

namespace {

// Raised by close_idle_connections; an idle connection of an older epoch is closed on sight.
std::atomic<unsigned> connection_epoch{0};

struct Idle {
    std::unique_ptr<Db::Connection> connection;
    unsigned epoch;
};

// Nested operations hold a few connections at once; more idle ones than that are never needed.
constexpr size_t IDLE_LIMIT = 4;

// This thread's idle connections (a connection never leaves the thread that opened it).
std::vector<Idle>& idle_connections() { return per_thread<std::vector<Idle>>(); }

std::atomic<std::chrono::milliseconds::rep> lock_wait_ms{LOCK_WAIT.count()};

// Waits up to lock_wait() for a lock as the busy timeout would, but looks again every quarter of
// a millisecond: SQLite's own wait sleeps 1, 2, 5, 10, 15, 20, 25 ms and on, so two saves that
// met waited tens of milliseconds for a lock that was free again after one.
int wait_for_lock(void*, int attempt) {
    using namespace std::chrono;
    thread_local steady_clock::time_point since;  // a connection waits on its own thread
    const auto now = steady_clock::now();
    if (attempt == 0) since = now;
    if (now - since >= lock_wait()) return 0;
    std::this_thread::sleep_for(microseconds(250));
    return 1;
}

bool reusable(const Idle& c, const std::string& path) {
    const SQLite::Database& db = c.connection->sqlite;
    if (c.epoch != connection_epoch.load(std::memory_order_relaxed) || db.getFilename() != path) return false;
    // A file put in place of the old one (a restored copy) must be read, not the old inode.
    // Windows' file system layer of SQLite does not answer: there no file it holds open can be
    // renamed over or deleted.
    int moved = 0;
    const int asked = sqlite3_file_control(db.getHandle(), "main", SQLITE_FCNTL_HAS_MOVED, &moved);
    return (asked == SQLITE_OK && !moved) || asked == SQLITE_NOTFOUND;
}

}  // namespace

Db::Db(std::unique_ptr<Connection> connection) : connection_(std::move(connection)) {}

Db::Db(Db&&) noexcept = default;

Db::~Db() {
    if (!connection_) return;
    sqlite3* handle = connection_->sqlite.getHandle();
    // A connection in the middle of a transaction or with a live statement of its user closes as
    // before.
    if (!sqlite3_get_autocommit(handle) || !connection_->statements->only_idle_statements()) return;
    auto& idle = idle_connections();
    if (idle.size() >= IDLE_LIMIT) return;
    idle.push_back({std::move(connection_), connection_epoch.load(std::memory_order_relaxed)});
}

const std::string& Db::file() const { return connection_->sqlite.getFilename(); }

Query::Query(Db& db, const char* sql) {
    Db::Connection& c = db.connection();
    if (StatementCache::Entry* e = c.statements->entry(c.sqlite, sql); e && !e->in_use) {
        e->in_use = true;
        in_use_ = &e->in_use;
        statement_ = e->statement.get();
        // The failure of its last use, if any, is that use's, not this one's.
        statement_->tryReset();
        statement_->clearBindings();
        return;
    }
    statement_ = &own_.emplace(c.sqlite, sql);
}

Query::~Query() {
    if (!in_use_) return;
    statement_->tryReset();
    *in_use_ = false;
}

RowCursor::RowCursor(Db& db, const char* sql) : db_(sqlite(db).getHandle()) {
    const int rc = sqlite3_prepare_v2(db_, sql, -1, &statement_, nullptr);
    if (rc != SQLITE_OK) throw SQLite::Exception(db_, rc);
}

RowCursor::~RowCursor() { sqlite3_finalize(statement_); }

void RowCursor::bind(int index, long long value) {
    const int rc = sqlite3_bind_int64(statement_, index, value);
    if (rc != SQLITE_OK) throw SQLite::Exception(db_, rc);
}

bool RowCursor::next() {
    const int rc = sqlite3_step(statement_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    throw SQLite::Exception(db_, rc);
}

Db get_db() {
    const std::string& path = paths().db_path;
    auto& idle = idle_connections();
    while (!idle.empty()) {
        Idle c = std::move(idle.back());
        idle.pop_back();
        if (reusable(c, path)) return Db(std::move(c.connection));
    }
    // A connection never leaves the thread that opened it, so SQLite's own per-call locking of
    // the connection is pure cost (about a tenth of reading the whole pool).
    SQLite::Database db(path, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE | SQLite::OPEN_NOMUTEX);
    sqlite3_busy_handler(db.getHandle(), wait_for_lock, nullptr);
    set_synchronous(db);
    auto statements = std::make_unique<StatementCache>(db.getHandle());
    return Db(std::make_unique<Db::Connection>(std::move(db), std::move(statements)));
}

void set_synchronous(SQLite::Database& db) {
    // With the write-ahead log a commit need not wait for the disk: a crash of the program loses
    // nothing committed, and a power failure at most the last commits, never the file's
    // integrity. Waiting for the disk on every commit made each chat poll's presence write cost
    // milliseconds, and pages waited behind the queue of them. A file in the rollback journal (a
    // file system without shared memory) keeps the full wait, which it needs to stay whole.
    if (db.execAndGet("PRAGMA journal_mode").getString() == "wal") db.exec("PRAGMA synchronous = NORMAL");
}

std::chrono::milliseconds lock_wait() { return std::chrono::milliseconds(lock_wait_ms.load(std::memory_order_relaxed)); }

void set_lock_wait(std::chrono::milliseconds wait) { lock_wait_ms.store(wait.count(), std::memory_order_relaxed); }

void close_idle_connections() {
    connection_epoch.fetch_add(1, std::memory_order_relaxed);
    idle_connections().clear();
}

std::string now_stamp() { return timefmt::iso(clock::now()); }

}  // namespace kp::storage
