// The background thread "sync-scheduler": a synchronisation every few hours while automatic
// synchronisation is on, then the due-reminder check; woken early for a run asked for by hand,
// and for jobs that would hold a request too long (mail sent by hand).
#pragma once
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace kp::sync {

// sync_interval_hours as the scheduler uses it: a whole number from 1 to 12, anything else 4.
int interval_hours(const std::string& stored);

class Scheduler {
public:
    // `sync` runs one synchronisation; `reminders` (may be empty) the due-reminder check. Both run
    // only on the scheduler's thread, so two runs never overlap.
    Scheduler(std::function<void()> sync, std::function<void()> reminders);
    ~Scheduler();  // stops and waits for the thread
    Scheduler(const Scheduler&) = delete;
    Scheduler& operator=(const Scheduler&) = delete;

    void start();
    // Sets the stop event: the thread ends at its next check, at the latest after the run it is in.
    void stop();

    enum class RunRequest { Queued, AlreadyBusy };
    // A run as soon as the thread is free, whatever the interval and the switch say.
    RunRequest run_now();
    // A run is waiting or in progress.
    bool busy() const;

    // What a job ends with, for the page that asked for it.
    struct JobResult {
        bool ok = false;
        std::string text;
    };
    struct JobState {
        long long id = 0;  // 0: no job since the start
        bool done = false;
        JobResult result;  // set once done
    };
    // A job for this thread as soon as it is free, between two steps of the wait: it never runs
    // beside a synchronisation or the reminder check. Returns the job's number, or absent while
    // another job waits or runs. A job that throws ends as not ok with its error's text.
    std::optional<long long> post(std::function<JobResult()> job);
    // The latest job; only the latest is kept.
    JobState last_job() const;

private:
    void loop();
    // Runs `sync` with running_ already set, and clears it.
    void run_sync_logged();
    void run_reminders_logged();
    void run_job();
    // Waits one 30-second step (cut short by stop or run_now); false once stop is set.
    bool wait_step();

    std::function<void()> sync_, reminders_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false, requested_ = false, running_ = false;
    std::function<JobResult()> job_;  // posted, not yet started
    JobState job_state_;
    long long next_job_ = 1;
    std::thread thread_;
};

}  // namespace kp::sync
