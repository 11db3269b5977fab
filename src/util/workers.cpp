/*
 * Runs numbered tasks on a set of threads that starts with the first job. run() queues a Job and
 * sleeps on its condition variable, while the threads in work() take one index at a time from the
 * front job and execute it outside the lock. mutex_ guards the queue, the stopping flag and the
 * counters of the jobs.
 */
#include "util/workers.hpp"

#include <algorithm>
#include <exception>

#include "util/system.hpp"

namespace kp::util {

struct Workers::Job {
    // Borrowed from the caller of run(), which returns only after the last task has ended.
    const std::function<void(size_t)>* task;
    size_t count;
    size_t next = 0;     // the next task to hand out
    size_t running = 0;  // handed out and not yet ended
    std::exception_ptr error;
    std::condition_variable ended;
};

Workers::Workers(unsigned threads, Priority priority)
    : size_(threads ? threads : std::max(1u, std::thread::hardware_concurrency())), priority_(priority) {}

Workers::~Workers() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (auto& t : threads_) t.join();
}

void Workers::run(size_t count, const std::function<void(size_t)>& task) {
    if (count == 0) return;
    auto job = std::make_shared<Job>();
    job->task = &task;
    job->count = count;
    std::unique_lock lock(mutex_);
    if (threads_.empty())
        for (unsigned i = 0; i < size_; ++i) threads_.emplace_back([this] { work(); });
    queue_.push_back(job);
    wake_.notify_all();
    job->ended.wait(lock, [&] { return job->next == job->count && job->running == 0; });
    if (job->error) std::rethrow_exception(job->error);
}

void Workers::work() {
    if (priority_ == BACKGROUND) sys::lower_thread_priority();
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
        if (stopping_) return;
        const auto job = queue_.front();
        const size_t i = job->next++;
        // A job leaves the queue once its last index is handed out, though its tasks may still be
        // running; idle threads can then start the next job. With count 3, the third take makes
        // next 3 and pops it.
        if (job->next == job->count) queue_.pop_front();
        ++job->running;
        lock.unlock();
        std::exception_ptr error;
        try {
            (*job->task)(i);
        } catch (...) {
            error = std::current_exception();
        }
        lock.lock();
        --job->running;
        // Later errors are dropped, and a failure does not stop the remaining tasks.
        if (error && !job->error) job->error = error;
        if (job->next == job->count && job->running == 0) job->ended.notify_all();
    }
}

}  // namespace kp::util
