/*
 * Checks which database failures get a Dutch message for the organiser and which get none, by
 * throwing each one and asking for its text inside the handler.
 */
#include "web/storage_failure.hpp"

#include <SQLiteCpp/Exception.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <stdexcept>

namespace {

using kp::web::storage_failure_text;

// storage_failure_text takes no argument and works from the exception being handled, so it has to
// be called inside the catch block.
std::optional<std::string> text_for(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (...) {
        return storage_failure_text();
    }
}

TEST(StorageFailure, NamesTheFailuresAnOrganiserCanPutRightAndNothingElse) {
    struct Case {
        std::exception_ptr failure;
        std::optional<std::string> text;
    };
    const auto sqlite = [](int code) { return std::make_exception_ptr(SQLite::Exception("English text", code)); };
    // SQLITE_IOERR_WRITE is an extended code, 778, whose low byte is 10, the value of
    // SQLITE_IOERR; both must give the same text.
    const Case cases[] = {
        {sqlite(SQLITE_FULL), "De database kan niet schrijven: de schijf is vol."},
        {sqlite(SQLITE_READONLY), "De database kan niet schrijven: het databasebestand is alleen-lezen."},
        {sqlite(SQLITE_IOERR), "De database kan niet schrijven: de schijf gaf een lees- of schrijffout."},
        {sqlite(SQLITE_IOERR_WRITE), "De database kan niet schrijven: de schijf gaf een lees- of schrijffout."},
        {sqlite(SQLITE_CANTOPEN), "De database kan niet schrijven: het databasebestand kan niet worden geopend."},
        {sqlite(SQLITE_CONSTRAINT), std::nullopt},
        {sqlite(SQLITE_BUSY), std::nullopt},
        {std::make_exception_ptr(std::runtime_error("no database")), std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(text_for(c.failure), c.text) << c.text.value_or("(none)");
}

}  // namespace
