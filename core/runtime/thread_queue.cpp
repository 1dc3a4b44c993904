#include "core/runtime/thread_queue.hpp"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <future>

namespace vantel {

ThreadPool::ThreadPool(std::string label, std::size_t threadCount) : label_(std::move(label)) {
  if (threadCount < 1) threadCount = 1;
  const std::string name = threadName(label_);
  threads_.reserve(threadCount);
  for (std::size_t i = 0; i < threadCount; ++i) {
    threads_.emplace_back([state = state_, this] { work(state, this); });
    pthread_setname_np(threads_.back().native_handle(), name.c_str());
  }
}

ThreadPool::~ThreadPool() { shutdown(); }

std::string ThreadPool::threadName(std::string_view label) {
  constexpr std::size_t limit = 15;  // Linux keeps 15 characters of a thread's name
  while (label.size() > limit) {
    const auto dot = label.find('.');
    if (dot == std::string_view::npos || dot + 1 == label.size()) break;
    label.remove_prefix(dot + 1);
  }
  return std::string(label.substr(0, limit));
}

void ThreadPool::shutdown() {
  closeReturnGate();
  {
    std::lock_guard lock(state_->mutex);
    state_->stopping = true;
  }
  state_->wake.notify_all();
  // A thread cannot join itself: when a job of ours destroys us, that thread is let go and
  // ends once the job returns, finding the queue stopped and empty.
  const auto self = std::this_thread::get_id();
  for (auto& thread : threads_) {
    if (!thread.joinable()) continue;
    if (thread.get_id() == self) {
      thread.detach();
    } else {
      thread.join();
    }
  }
  TimedJobQueue dropped;
  {
    std::lock_guard lock(state_->mutex);
    std::swap(dropped, state_->queue);
  }
}

void ThreadPool::schedule(Nanoseconds delay, Job job, std::shared_ptr<std::atomic<bool>> cancelled) {
  {
    std::lock_guard lock(state_->mutex);
    if (state_->stopping) return;
    state_->queue.push(now() + delay, std::move(job), std::move(cancelled));
  }
  state_->wake.notify_one();
}

void ThreadPool::work(const std::shared_ptr<State>& state, const Executor* executor) {
  CurrentScope scope(executor);
  std::unique_lock lock(state->mutex);
  for (;;) {
    const Instant now = std::chrono::steady_clock::now();
    if (auto entry = state->queue.popDue(now)) {
      lock.unlock();
      // The job may destroy the executor: from here on only `state` is touched.
      if (!entry->isCancelled()) entry->job();
      entry.reset();  // the job's captures die outside the lock too
      lock.lock();
      continue;
    }
    if (state->stopping) return;
    if (auto next = state->queue.nextDeadline()) {
      state->wake.wait_until(lock, *next);
    } else {
      state->wake.wait(lock);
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
