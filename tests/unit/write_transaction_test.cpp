// The one kind of writing transaction: it waits for another writer instead of failing, tries a
// busy database again a bounded number of times, and joins a transaction already open on the
// thread; and what the web layer answers when the database stays busy.
#include "storage/transaction.hpp"

#include <SQLiteCpp/Exception.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <thread>

#include "storage/db.hpp"
#include "storage/settings.hpp"
#include "support/sql.hpp"
#include "support/temp_db.hpp"
#include "web/router.hpp"
#include "web/storage_failure.hpp"

namespace {

using namespace kp;
using kp::testing::TempDb;

// Each test works on its own TempDb and uses stored settings as evidence: a value that can be read
// back was committed, a missing or older one was rolled back. Only the first test makes a real
// lock, with a second thread; the retry and answer tests throw this exception from inside the work
// or the handler, so they meet SQLITE_BUSY at a chosen moment and without waiting. The last test
// sends the same exception through the router and checks the response and the session's flashes.
const SQLite::Exception busy("database is locked", SQLITE_BUSY);

TEST(WriteTransaction, ReadsAndWritesWhileAnotherConnectionHoldsTheLockByWaitingForIt) {
    TempDb db;
    storage::save_setting_val("n", "1");
    std::atomic<bool> holding = false;
    std::thread other([&] {
        auto conn = storage::get_db();
        SQLite::Transaction tx(sqlite(conn), SQLite::TransactionBehavior::IMMEDIATE);
        storage::save_setting_val(conn, "n", "2");
        // Set only once the IMMEDIATE transaction is open and has written, so the main thread
        // cannot start its own transaction before the lock is taken.
        holding = true;
        // Keeps the lock long enough for the main thread to run into it; the commit comes only
        // after this.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        tx.commit();
    });
    while (!holding) std::this_thread::yield();
    // Read, then written back: the value the other writer committed is the one read.
    storage::write_transaction([](storage::Db& conn) {
        const int n = std::stoi(storage::get_setting_val(conn, "n"));
        storage::save_setting_val(conn, "n", std::to_string(n + 10));
    });
    other.join();
    // The other writer commits 2 and 2 + 10 gives 12; 11 would mean that the 1 from before that
    // commit was read.
    EXPECT_EQ(storage::get_setting_val("n"), "12");
}

TEST(WriteTransaction, RunsTheWholeWorkAgainWhenTheDatabaseWasBusyAndGivesUpAfterThreeTries) {
    TempDb db;
    int runs = 0;
    storage::write_transaction([&](storage::Db& conn) {
        // Writes before it throws, so the first try leaves something to undo. The counter lives
        // outside the database and keeps counting through a rollback: the second try stores "2".
        storage::save_setting_val(conn, "tried", std::to_string(++runs));
        if (runs == 1) throw busy;
    });
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(storage::get_setting_val("tried"), "2");

    runs = 0;
    EXPECT_THROW(storage::write_transaction([&](storage::Db& conn) {
        storage::save_setting_val(conn, "tried", "never");
        ++runs;
        throw busy;
    }),
                 SQLite::Exception);
    EXPECT_EQ(runs, 3);
    // Still the value of the first half: none of the three tries left its "never" behind.
    EXPECT_EQ(storage::get_setting_val("tried"), "2");
}

TEST(WriteTransaction, AnyOtherFailureRollsBackAtOnce) {
    TempDb db;
    int runs = 0;
    EXPECT_THROW(storage::write_transaction([&](storage::Db& conn) {
        ++runs;
        storage::save_setting_val(conn, "half", "done");
        throw std::runtime_error("refused");
    }),
                 std::runtime_error);
    EXPECT_EQ(runs, 1);
    // The second argument is what comes back when the key has no value, so "none" shows that the
    // write before the throw is gone.
    EXPECT_EQ(storage::get_setting_val("half", "none"), "none");
}

// A snapshot is for reading only; the kept connection it ran on writes again afterwards.
TEST(ReadSnapshot, RefusesWritesAndLeavesItsConnectionAsItFoundIt) {
    TempDb db;
    {
        auto conn = storage::get_db();
        // Declared after the connection and therefore destroyed before it, at the end of this
        // block; the write below depends on that.
        storage::ReadSnapshot snapshot(conn);
        EXPECT_EQ(storage::get_setting_val(conn, "inleg"), "10");
        EXPECT_THROW(storage::save_setting_val(conn, "inleg", "99"), SQLite::Exception);
    }
    storage::save_setting_val("inleg", "25");  // on the same kept connection
    EXPECT_EQ(storage::get_setting_val("inleg"), "25");
}

TEST(WriteTransaction, InsideAnotherOneJoinsItWithoutWaitingAndRollsBackOnlyItsOwnWork) {
    TempDb db;
    const auto start = std::chrono::steady_clock::now();
    const bool stored = storage::write_transaction([](storage::Db& conn) {
        storage::save_setting_val(conn, "outer", "1");
        // If this did not join, it would wait for a lock that its own thread holds and cannot
        // release until this call returns.
        storage::save_setting_val("inner", "1");  // an own-connection writer, called inside
        try {
            storage::write_transaction([](storage::Db& inner) {
                storage::save_setting_val(inner, "failed", "1");
                throw std::runtime_error("inner refused");
            });
        } catch (const std::runtime_error&) {
        }
        return true;
    });
    EXPECT_TRUE(stored);
    // Joining needs no wait, so a nested call that sits out a busy timeout shows up here.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    EXPECT_EQ(storage::get_setting_val("outer"), "1");
    EXPECT_EQ(storage::get_setting_val("inner"), "1");
    EXPECT_EQ(storage::get_setting_val("failed", "none"), "none");
}

// What a request meets when its handler finds the database busy beyond every try.
TEST(BusyAnswer, TellsTheVisitorToTryAgainInTheFormTheRequestExpectsNeverAs500) {
    TempDb db;
    const web::Handler fails = [](web::Request&) -> web::Response { throw busy; };
    const web::Router router({{web::POST, "/opslaan", fails, web::Kind::JsonSave},
                              {web::GET_POST, "/instellingen", fails},
                              {web::GET, "/actie", fails, web::Kind::Action}});
    struct Case {
        const char* name;
        const char* method;
        const char* path;
        const char* fetch_mode;  // Sec-Fetch-Mode, empty when not sent
        const char* referer;
        int status;
        const char* location;  // of a redirect
        bool json;
    };
    // The same failing handler gets different answers by route kind, method and fetch mode. A
    // redirect keeps only the path and query of the referer, as in "/instellingen?tab=2", and
    // falls back to the request's own path without one.
    const Case cases[] = {
        {"a JSON save", "POST", "/opslaan", "", "", 503, "", true},
        {"a script's request to a page", "GET", "/instellingen", "cors", "", 503, "", true},
        {"a form, back to its page", "POST", "/instellingen", "navigate", "http://pool.lan:5000/instellingen?tab=2", 302,
         "/instellingen?tab=2", false},
        {"a form without referer", "POST", "/instellingen", "", "", 302, "/instellingen", false},
        {"a link that acts", "GET", "/actie", "navigate", "http://pool.lan:5000/admin", 302, "/admin", false},
        {"a page", "GET", "/instellingen", "navigate", "", 503, "", false},
    };
    for (const auto& c : cases) {
        // New for each case, so that flashes of an earlier one do not count.
        web::Request req;
        req.method = c.method;
        req.path = c.path;
        if (*c.fetch_mode) req.headers.emplace_back("Sec-Fetch-Mode", c.fetch_mode);
        if (*c.referer) req.headers.emplace_back("Referer", c.referer);
        const web::Response res = router.dispatch(req);
        EXPECT_EQ(res.status, c.status) << c.name;
        if (c.json) {
            EXPECT_EQ(nlohmann::json::parse(res.body),
                      nlohmann::json({{"ok", false}, {"error", web::BUSY}}))
                << c.name;
        } else if (c.status == 302) {
            // ASSERT rather than EXPECT: the next line indexes the first flash, which must exist.
            ASSERT_EQ(req.session.flashes.size(), 1u) << c.name;
            EXPECT_EQ(req.session.flashes[0], (web::Flash{"warning", web::BUSY})) << c.name;
            EXPECT_EQ(res.headers, (std::vector<std::pair<std::string, std::string>>{{"Location", c.location}})) << c.name;
        } else {
            EXPECT_NE(res.body.find(web::BUSY), std::string::npos) << c.name;
        }
    }
}

}  // namespace
