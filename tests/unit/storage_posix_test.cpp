// A database file replaced while the program holds it open: POSIX only, since Windows lets no
// file that SQLite holds open be deleted or renamed over.
#include <gtest/gtest.h>

#include <filesystem>

#include "storage/settings.hpp"
#include "support/sql.hpp"
#include "support/temp_db.hpp"

namespace {

using namespace kp;

TEST(Connections, AFilePutInPlaceIsReadByTheNextOperation) {
    kp::testing::TempDb tdb;
    EXPECT_EQ(storage::get_setting_val("inleg"), "10");
    // A copy of another pool moved over the file without its old write-ahead log, as a restore
    // of a copy does.
    const std::string copy = tdb.dir().str() + "/copy.db";
    SQLite::Database(copy, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE)
        .exec("CREATE TABLE settings (key TEXT PRIMARY KEY, value TEXT NOT NULL); INSERT INTO settings VALUES ('inleg', '25')");
    std::filesystem::remove(tdb.db_path() + "-wal");
    std::filesystem::remove(tdb.db_path() + "-shm");
    std::filesystem::rename(copy, tdb.db_path());
    EXPECT_EQ(storage::get_setting_val("inleg"), "25");
}

}  // namespace
