#include "storage/db.hpp"

#include "util/clock.hpp"
#include "util/paths.hpp"
#include "util/timefmt.hpp"

namespace kp::storage {

SQLite::Database get_db() {
    // A connection never leaves the thread that opened it, so SQLite's own per-call locking of
    // the connection is pure cost (about a tenth of reading the whole pool).
    return SQLite::Database(paths().db_path, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE | SQLite::OPEN_NOMUTEX, 5000);
}

std::string now_stamp() { return timefmt::iso(clock::now()); }

}  // namespace kp::storage
