/*
 * Threads wait on one condition variable for jobs in a deque that one mutex guards; post appends a
 * job and wakes one thread, and stop sets the flag, takes the queue, wakes all threads and joins
 * them. Each job runs outside the lock.
 */
#include "server/worker_pool.h"

#include <algorithm>

namespace tovrik::server {

WorkerPool::WorkerPool(size_t threads) {
  // At least one thread, even when asked for zero.
  for (size_t i = 0; i < std::max<size_t>(threads, 1); ++i) threads_.emplace_back([this] { run(); });
}

WorkerPool::~WorkerPool() { stop(); }

void WorkerPool::post(std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    // Once stopping, posted jobs are discarded.
    if (stopping_) return;
    jobs_.push_back(std::move(job));
  }
  wake_.notify_one();
}

void WorkerPool::stop() {
  // The taken jobs are destroyed when this returns, after the lock is released.
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    dropped.swap(jobs_);
  }
  wake_.notify_all();
  for (std::thread& thread : threads_)
    if (thread.joinable()) thread.join();
}

void WorkerPool::run() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      // The flag wins over waiting jobs, so a thread quits even with jobs left.
      if (stopping_) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    job();
  }
}

}  // namespace tovrik::server
