#include "storage/db.hpp"

#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "util/clock.hpp"
#include "util/paths.hpp"
#include "util/timefmt.hpp"

namespace kp::storage {

namespace {

// Raised by close_idle_connections; an idle connection of an older epoch is closed on sight.
std::atomic<unsigned> connection_epoch{0};

struct Idle {
    SQLite::Database db;
    unsigned epoch;
};

// Nested operations hold a few connections at once; more idle ones than that are never needed.
constexpr size_t IDLE_LIMIT = 4;

std::vector<Idle>& idle_connections() {
    thread_local std::vector<Idle> idle;
    return idle;
}

// Waits up to 5 s for a lock as the busy timeout would, but looks again every quarter of a
// millisecond: SQLite's own wait sleeps 1, 2, 5, 10, 15, 20, 25 ms and on, so two saves that met
// waited tens of milliseconds for a lock that was free again after one.
int wait_for_lock(void*, int attempt) {
    using namespace std::chrono;
    thread_local steady_clock::time_point since;  // a connection waits on its own thread
    const auto now = steady_clock::now();
    if (attempt == 0) since = now;
    if (now - since >= seconds(5)) return 0;
    std::this_thread::sleep_for(microseconds(250));
    return 1;
}

bool reusable(const Idle& c, const std::string& path) {
    if (c.epoch != connection_epoch.load(std::memory_order_relaxed) || c.db.getFilename() != path) return false;
    // A file put in place of the old one (a restored copy) must be read, not the old inode.
    int moved = 0;
    return sqlite3_file_control(c.db.getHandle(), "main", SQLITE_FCNTL_HAS_MOVED, &moved) == SQLITE_OK && !moved;
}

}  // namespace

Db::~Db() {
    sqlite3* handle = getHandle();
    // A connection in the middle of a transaction or with a live statement closes as before.
    if (!handle || !sqlite3_get_autocommit(handle) || sqlite3_next_stmt(handle, nullptr)) return;
    auto& idle = idle_connections();
    if (idle.size() >= IDLE_LIMIT) return;
    idle.push_back({SQLite::Database(std::move(*this)), connection_epoch.load(std::memory_order_relaxed)});
}

Db get_db() {
    const std::string& path = paths().db_path;
    auto& idle = idle_connections();
    while (!idle.empty()) {
        Idle c = std::move(idle.back());
        idle.pop_back();
        if (reusable(c, path)) return Db(std::move(c.db));
    }
    // A connection never leaves the thread that opened it, so SQLite's own per-call locking of
    // the connection is pure cost (about a tenth of reading the whole pool).
    SQLite::Database db(path, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE | SQLite::OPEN_NOMUTEX);
    sqlite3_busy_handler(db.getHandle(), wait_for_lock, nullptr);
    set_synchronous(db);
    return Db(std::move(db));
}

void set_synchronous(SQLite::Database& db) {
    // With the write-ahead log a commit need not wait for the disk: a crash of the program loses
    // nothing committed, and a power failure at most the last commits, never the file's
    // integrity. Waiting for the disk on every commit made each chat poll's presence write cost
    // milliseconds, and pages waited behind the queue of them. A file in the rollback journal (a
    // file system without shared memory) keeps the full wait, which it needs to stay whole.
    if (db.execAndGet("PRAGMA journal_mode").getString() == "wal") db.exec("PRAGMA synchronous = NORMAL");
}

void close_idle_connections() {
    connection_epoch.fetch_add(1, std::memory_order_relaxed);
    idle_connections().clear();
}

std::string now_stamp() { return timefmt::iso(clock::now()); }

}  // namespace kp::storage
