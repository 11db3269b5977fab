// The background scheduler: when it runs a synchronisation and the reminder check, that a run
// asked for by hand wakes it, that failures never end it, and that stop ends it.
#include <gtest/gtest.h>

#include <atomic>

#include <pthread.h>

#include <condition_variable>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include "storage/settings.hpp"
#include "support/temp_db.hpp"
#include "sync/scheduler.hpp"
#include "util/log.hpp"

namespace {

using namespace kp;
using Scheduler = sync::Scheduler;

// Counts what the scheduler's tasks did; a test waits for a count instead of for a time. The
// bound only keeps a broken scheduler from hanging the test run.
class Events {
public:
    void add(const std::string& what) {
        {
            std::lock_guard lock(mutex_);
            seen_.push_back(what);
        }
        changed_.notify_all();
    }
    bool wait_for(const std::string& what, size_t times) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(60), [&] { return count(what) >= times; });
    }
    std::vector<std::string> seen() {
        std::lock_guard lock(mutex_);
        return seen_;
    }

private:
    size_t count(const std::string& what) const { return size_t(std::count(seen_.begin(), seen_.end(), what)); }
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> seen_;
};

class SchedulerTest : public ::testing::Test {
protected:
    kp::testing::TempDb db;
    Events events;
    std::function<void()> reminders = [this] { events.add("reminders"); };
};

TEST(IntervalHours, AnythingButAWholeNumberFromOneToTwelveCountsAsFour) {
    const std::pair<const char*, int> cases[] = {{"1", 1}, {"12", 12}, {"6", 6}, {"", 4},   {"0", 4},  {"13", 4},
                                                 {"-2", 4}, {"2.5", 4}, {"abc", 4}, {"99999999999999999999", 4}};
    for (const auto& [stored, hours] : cases) EXPECT_EQ(sync::interval_hours(stored), hours) << stored;
}

TEST_F(SchedulerTest, SwitchedOnTheFirstCycleSynchronisesAtOnceThenChecksReminders) {
    storage::save_setting_val("auto_sync_enabled", "1");
    std::string thread_name;
    Scheduler scheduler(
        [&] {
            char name[16] = "";
            pthread_getname_np(pthread_self(), name, sizeof name);
            thread_name = name;
            events.add("sync");
        },
        reminders);
    scheduler.start();
    ASSERT_TRUE(events.wait_for("reminders", 1));
    EXPECT_EQ(events.seen(), (std::vector<std::string>{"sync", "reminders"}));
    EXPECT_EQ(thread_name, "sync-scheduler");
}

TEST_F(SchedulerTest, SwitchedOffOnlyAskingRunsASynchronisationAndStopEndsTheWait) {
    Scheduler scheduler([this] { events.add("sync"); }, reminders);
    scheduler.start();
    ASSERT_TRUE(events.wait_for("reminders", 1));
    EXPECT_EQ(scheduler.run_now(), Scheduler::RunRequest::Queued);
    ASSERT_TRUE(events.wait_for("sync", 1));
    // The run came between two steps of the wait: no new cycle, so no second reminder check.
    EXPECT_EQ(events.seen(), (std::vector<std::string>{"reminders", "sync"}));
    scheduler.stop();  // the destructor then waits for the thread, which must end now
}

TEST_F(SchedulerTest, WhileARunIsUnderWayAnotherIsRefusedAndAskingAfterwardsWorks) {
    storage::save_setting_val("auto_sync_enabled", "1");
    // Each run waits for its own gate, so "busy" is asked while a run is surely under way.
    std::promise<void> first, second;
    std::shared_future<void> gates[] = {first.get_future().share(), second.get_future().share()};
    std::atomic<int> runs = 0;
    Scheduler scheduler(
        [&] {
            events.add("sync");
            gates[std::min(runs++, 1)].wait();
        },
        reminders);
    // Opens both gates before the scheduler is destroyed, also when an assertion ends the test.
    struct OpenGates {
        std::promise<void>* gates[2];
        ~OpenGates() {
            for (auto* g : gates) try { g->set_value(); } catch (const std::future_error&) {}
        }
    } open_gates{{&first, &second}};
    scheduler.start();
    ASSERT_TRUE(events.wait_for("sync", 1));
    EXPECT_TRUE(scheduler.busy());
    EXPECT_EQ(scheduler.run_now(), Scheduler::RunRequest::AlreadyBusy);
    first.set_value();
    ASSERT_TRUE(events.wait_for("reminders", 1));
    EXPECT_EQ(scheduler.run_now(), Scheduler::RunRequest::Queued);
    ASSERT_TRUE(events.wait_for("sync", 2));
    EXPECT_TRUE(scheduler.busy());
}

TEST_F(SchedulerTest, AFailingRunIsLoggedAndTheThreadGoesOn) {
    const std::string log_file = db.dir().str() + "/error.log";
    log::open(log_file);
    storage::save_setting_val("auto_sync_enabled", "1");
    Scheduler scheduler(
        [this] {
            events.add("sync");
            throw std::runtime_error("dienst kapot");
        },
        [this] {
            events.add("reminders");
            throw 42;  // not even an exception type
        });
    scheduler.start();
    ASSERT_TRUE(events.wait_for("reminders", 1));
    EXPECT_EQ(scheduler.run_now(), Scheduler::RunRequest::Queued);
    ASSERT_TRUE(events.wait_for("sync", 2));
    scheduler.stop();
    std::stringstream logged;
    logged << std::ifstream(log_file).rdbuf();
    log::open("");
    EXPECT_NE(logged.str().find("ERROR sync-scheduler: synchronisatie: dienst kapot"), std::string::npos) << logged.str();
    EXPECT_NE(logged.str().find("ERROR sync-scheduler: herinneringen: onbekende fout"), std::string::npos);
}

}  // namespace

namespace {

// Bounded, so a broken scheduler cannot hang the run.
bool wait_done(const Scheduler& scheduler) {
    for (int i = 0; i < 1200 && !scheduler.last_job().done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return scheduler.last_job().done;
}

TEST_F(SchedulerTest, AJobRunsOnTheThreadBetweenStepsAndOnlyOneIsTakenAtATime) {
    Scheduler scheduler([this] { events.add("sync"); }, reminders);
    scheduler.start();
    ASSERT_TRUE(events.wait_for("reminders", 1));
    EXPECT_EQ(scheduler.last_job().id, 0);

    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::string thread_name;
    const auto first = scheduler.post([&] {
        char name[16] = "";
        pthread_getname_np(pthread_self(), name, sizeof name);
        thread_name = name;
        events.add("job");
        released.wait();
        return Scheduler::JobResult{true, "klaar"};
    });
    ASSERT_TRUE(first.has_value());
    ASSERT_TRUE(events.wait_for("job", 1));
    EXPECT_FALSE(scheduler.post([] { return Scheduler::JobResult{true, ""}; }).has_value());
    EXPECT_FALSE(scheduler.last_job().done);
    release.set_value();
    ASSERT_TRUE(wait_done(scheduler));
    EXPECT_EQ(scheduler.last_job().result.text, "klaar");

    const auto second = scheduler.post([]() -> Scheduler::JobResult { throw std::runtime_error("mislukt"); });
    ASSERT_TRUE(second.has_value());
    EXPECT_GT(*second, *first);
    ASSERT_TRUE(wait_done(scheduler));
    const auto state = scheduler.last_job();
    EXPECT_EQ(state.id, *second);
    EXPECT_TRUE(state.done);
    EXPECT_FALSE(state.result.ok);
    EXPECT_EQ(state.result.text, "mislukt");
    EXPECT_EQ(thread_name, "sync-scheduler");
    // Jobs are no cycles: no synchronisation and no second reminder check came with them.
    EXPECT_EQ(events.seen(), (std::vector<std::string>{"reminders", "job"}));
}

}  // namespace
