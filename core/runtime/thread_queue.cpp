#include "core/runtime/thread_queue.hpp"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <future>

namespace vantel {

ThreadPool::ThreadPool(std::string label, std::size_t threadCount) : label_(std::move(label)) {
  if (threadCount < 1) threadCount = 1;
  threads_.reserve(threadCount);
  for (std::size_t i = 0; i < threadCount; ++i) {
    threads_.emplace_back([this] { work(); });
    // Linux keeps 15 characters of a thread's name.
    pthread_setname_np(threads_.back().native_handle(), label_.substr(0, 15).c_str());
  }
}

ThreadPool::~ThreadPool() { shutdown(); }

void ThreadPool::shutdown() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (auto& thread : threads_) {
    if (thread.joinable()) thread.join();
  }
  TimedJobQueue dropped;
  {
    std::lock_guard lock(mutex_);
    std::swap(dropped, queue_);
  }
}

void ThreadPool::schedule(Nanoseconds delay, Job job, std::shared_ptr<std::atomic<bool>> cancelled) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    queue_.push(now() + delay, std::move(job), std::move(cancelled));
  }
  wake_.notify_one();
}

void ThreadPool::work() {
  CurrentScope scope(this);
  std::unique_lock lock(mutex_);
  for (;;) {
    const Instant now = std::chrono::steady_clock::now();
    if (auto entry = queue_.popDue(now)) {
      lock.unlock();
      if (!entry->isCancelled()) entry->job();
      entry.reset();  // the job's captures die outside the lock too
      lock.lock();
      continue;
    }
    if (stopping_) return;
    if (auto next = queue_.nextDeadline()) {
      wake_.wait_until(lock, *next);
    } else {
      wake_.wait(lock);
    }
  }
}

void ThreadQueue::flush() {
  if (isCurrent()) {
    std::fprintf(stderr, "ThreadQueue::flush called on its own queue %s\n", std::string(label()).c_str());
    std::abort();
  }
  // If the queue is stopping, the job is dropped unrun and the broken promise still wakes us.
  auto done = std::make_shared<std::promise<void>>();
  auto finished = done->get_future();
  post([done] { done->set_value(); });
  done.reset();
  finished.wait();
}

}  // namespace vantel
