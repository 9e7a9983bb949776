// A small pool of worker threads for parallel loops whose tasks are
// independent. The calling thread takes part as the last worker.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace dfe {

class ThreadPool {
public:
    // `workers` counts the calling thread: workers - 1 threads are started.
    explicit ThreadPool(int workers);
    ~ThreadPool();
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    int workers() const { return workers_; }

    // Runs task(i, worker) for i = 0..count-1 on all workers and returns when
    // every task has finished. worker is 0..workers()-1; the caller is
    // workers()-1. Tasks must not throw.
    void run(int count, const std::function<void(int task, int worker)>& task);

private:
    void loop(int worker);
    void take_tasks(int worker);

    int workers_;
    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable wake_, done_;
    const std::function<void(int, int)>* task_ = nullptr;
    int count_ = 0;
    int next_ = 0;
    int unfinished_ = 0;
    long generation_ = 0;
    bool stop_ = false;
};

}  // namespace dfe
