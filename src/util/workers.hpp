// A fixed set of threads for computations that split into independent tasks (the pool's chance
// simulation), kept apart from the request workers so that one request can use every core.
#pragma once
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace kp::util {

class Workers {
public:
    enum Priority { NORMAL, BACKGROUND };  // BACKGROUND: behind the threads that serve pages
    // Threads start on first use; zero means one per hardware thread.
    explicit Workers(unsigned threads = 0, Priority priority = NORMAL);
    ~Workers();
    Workers(const Workers&) = delete;
    Workers& operator=(const Workers&) = delete;

    // Runs task(0) .. task(count - 1) on the threads and returns when all have ended; the first
    // exception a task throws is rethrown here. Callers may run jobs at the same time: they queue.
    void run(size_t count, const std::function<void(size_t)>& task);

private:
    struct Job;
    void work();

    unsigned size_;
    Priority priority_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::shared_ptr<Job>> queue_;
    std::vector<std::thread> threads_;
    bool stopping_ = false;
};

}  // namespace kp::util
