/*
 * Keeps one background thread that alternates between work and waiting. Each round of loop() reads
 * the switch, synchronises if it is on, checks the reminders, and then sleeps through the interval
 * in short steps on a condition variable. run_now(), post() and stop() change the shared state
 * under mutex_ and notify; wait_step() picks that up on the thread. The callbacks and jobs run
 * with the mutex released, so busy() and last_job() need not wait for a long run.
 */
#include "sync/scheduler.hpp"

#include <pthread.h>

#include <chrono>

#include "storage/settings.hpp"
#include "util/log.hpp"
#include "util/text.hpp"

namespace kp::sync {
namespace {

// 120 steps of 30 seconds make one hour, so these two change together. A step cut short by a
// wake-up still counts as a whole one.
constexpr auto STEP = std::chrono::seconds(30);
constexpr int STEPS_PER_HOUR = 120;
constexpr int DEFAULT_HOURS = 4;

// Every failure of a cycle ends up here: one bad cycle must never end the thread.
template <typename Work>
void logged(const char* what, Work&& work) {
    try {
        work();
    } catch (const std::exception& e) {
        log::error("sync-scheduler", std::string(what) + ": " + e.what());
    } catch (...) {
        log::error("sync-scheduler", std::string(what) + ": onbekende fout");
    }
}

}  // namespace

int interval_hours(const std::string& stored) {
    const auto h = text::parse_int(stored);
    // The range is tested before the cast, so a very large number cannot be narrowed into a valid
    // one: "12" gives 12, "13" gives 4.
    return h && *h >= 1 && *h <= 12 ? int(*h) : DEFAULT_HOURS;
}

Scheduler::Scheduler(std::function<void()> sync, std::function<void()> reminders)
    : sync_(std::move(sync)), reminders_(std::move(reminders)) {}

Scheduler::~Scheduler() {
    stop();
    // The thread uses this object's members, so it has to end before they go. Without a start()
    // there is nothing to join.
    if (thread_.joinable()) thread_.join();
}

void Scheduler::start() {
    if (thread_.joinable()) return;
    thread_ = std::thread([this] {
        pthread_setname_np(pthread_self(), "sync-scheduler");
        loop();
    });
}

void Scheduler::stop() {
    {
        std::lock_guard lock(mutex_);
        // Set under the mutex, so it cannot slip in between the waiter's test of the flag and its
        // sleep.
        stop_ = true;
    }
    wake_.notify_all();
}

Scheduler::RunRequest Scheduler::run_now() {
    {
        std::lock_guard lock(mutex_);
        // At most one request is pending, and an automatic run in progress refuses it too.
        if (requested_ || running_) return RunRequest::AlreadyBusy;
        requested_ = true;
    }
    wake_.notify_all();
    return RunRequest::Queued;
}

bool Scheduler::busy() const {
    std::lock_guard lock(mutex_);
    return requested_ || running_;
}

std::optional<long long> Scheduler::post(std::function<JobResult()> job) {
    long long id = 0;
    {
        std::lock_guard lock(mutex_);
        if (job_state_.id != 0 && !job_state_.done) return std::nullopt;
        job_ = std::move(job);
        id = next_job_++;
        job_state_ = {id, false, {}};
    }
    wake_.notify_all();
    return id;
}

Scheduler::JobState Scheduler::last_job() const {
    std::lock_guard lock(mutex_);
    return job_state_;
}

void Scheduler::run_job() {
    std::function<JobResult()> job;
    {
        std::lock_guard lock(mutex_);
        job = std::move(job_);
        // A moved-from std::function has an unspecified value; wait_step() tests job_, so it has
        // to be emptied explicitly.
        job_ = nullptr;
    }
    JobResult result;
    try {
        result = job();
    } catch (const std::exception& e) {
        log::error("sync-scheduler", std::string("taak: ") + e.what());
        result = {false, e.what()};
    } catch (...) {
        log::error("sync-scheduler", "taak: onbekende fout");
        result = {false, "onbekende fout"};
    }
    std::lock_guard lock(mutex_);
    // done and the result change under one lock, so last_job() cannot return a finished job
    // without its result.
    job_state_.done = true;
    job_state_.result = std::move(result);
}

void Scheduler::run_sync_logged() {
    logged("synchronisatie", sync_);
    std::lock_guard lock(mutex_);
    // Reached even when the synchronisation throws, since logged() swallows it; a flag left set
    // would make run_now() refuse from then on.
    running_ = false;
}

void Scheduler::run_reminders_logged() {
    if (reminders_) logged("herinneringen", reminders_);
}

bool Scheduler::wait_step() {
    std::unique_lock lock(mutex_);
    if (stop_) return false;
    // The condition is tested before sleeping, so a request or job that arrived during other work
    // is handled without waiting out the step.
    wake_.wait_for(lock, STEP, [this] { return stop_ || requested_ || job_; });
    if (stop_) return false;
    if (job_) {
        lock.unlock();
        run_job();
        lock.lock();
    }
    // Read after the job with the lock held again, so a run asked for during the job starts in
    // this same step.
    if (!requested_) return true;
    // One step from asked to running, so busy() never reads false in between.
    requested_ = false;
    running_ = true;
    lock.unlock();
    run_sync_logged();
    return true;
}

void Scheduler::loop() {
    for (;;) {
        bool automatic = false;
        // If the read throws, automatic stays false and this round does no synchronisation.
        logged("instellingen", [&] { automatic = storage::get_setting_val("auto_sync_enabled", "0") == "1"; });
        if (automatic) {
            {
                std::lock_guard lock(mutex_);
                running_ = true;
            }
            run_sync_logged();
        }
        run_reminders_logged();

        int hours = DEFAULT_HOURS;
        logged("instellingen", [&] { hours = interval_hours(storage::get_setting_val("sync_interval_hours", "4")); });
        for (int step = 0; step < hours * STEPS_PER_HOUR; ++step)
            if (!wait_step()) return;
    }
}

}  // namespace kp::sync
