/*
 * Shares the indices of one loop among the started threads and the caller, each taking the next
 * free index under the mutex. A run publishes its task and counters, raises generation_ to wake
 * the threads, and waits until unfinished_ is 0. Since runs share these fields, they must not
 * overlap or nest.
 */
#include "numeric/thread_pool.h"

namespace dfe {

ThreadPool::ThreadPool(int workers) : workers_(workers < 1 ? 1 : workers) {
    for (int w = 0; w < workers_ - 1; w++) threads_.emplace_back([this, w] { loop(w); });
}

ThreadPool::~ThreadPool() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    for (auto& t : threads_) t.join();
}

void ThreadPool::take_tasks(int worker) {
    for (;;) {
        int i;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (next_ >= count_) return;
            i = next_++;
        }
        (*task_)(i, worker);
        std::lock_guard<std::mutex> lock(mutex_);
        if (--unfinished_ == 0) done_.notify_all();
    }
}

void ThreadPool::loop(int worker) {
    long seen = 0;
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            // A thread that wakes after the run has ended finds next_ at count_ and never touches
            // task_.
            wake_.wait(lock, [&] { return stop_ || generation_ != seen; });
            if (stop_) return;
            seen = generation_;
        }
        take_tasks(worker);
    }
}

void ThreadPool::run(int count, const std::function<void(int, int)>& task) {
    if (count <= 0) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        task_ = &task;
        count_ = count;
        next_ = 0;
        unfinished_ = count;
        generation_++;
    }
    wake_.notify_all();
    take_tasks(workers_ - 1);
    std::unique_lock<std::mutex> lock(mutex_);
    // Indices may run out while other workers are still inside the task, which the caller owns.
    done_.wait(lock, [&] { return unfinished_ == 0; });
    task_ = nullptr;
}

}  // namespace dfe
