#include "core/runtime/manual_loop.hpp"

namespace vantel {

ManualLoop::ManualLoop(std::string label) : label_(std::move(label)) {}

ManualLoop::~ManualLoop() {
  closeReturnGate();
  // Jobs may own resources whose destructors post again; take them out before they die,
  // and again for what they post.
  for (;;) {
    TimedJobQueue pending;
    {
      std::lock_guard lock(mutex_);
      if (queue_.empty()) return;
      std::swap(pending, queue_);
    }
  }
}

Instant ManualLoop::now() const {
  std::lock_guard lock(mutex_);
  return now_;
}

bool ManualLoop::isCurrent() const { return current() == this; }

void ManualLoop::schedule(Nanoseconds delay, Job job, std::shared_ptr<std::atomic<bool>> cancelled) {
  std::lock_guard lock(mutex_);
  queue_.push(now_ + delay, std::move(job), std::move(cancelled));
}

std::size_t ManualLoop::runDue(Instant limit) {
  std::size_t ran = 0;
  for (;;) {
    std::optional<TimedJobQueue::Entry> entry;
    {
      std::lock_guard lock(mutex_);
      entry = queue_.popDue(limit);
      if (!entry) return ran;
      if (entry->deadline > now_) now_ = entry->deadline;
    }
    if (entry->isCancelled()) continue;
    CurrentScope scope(this);
    entry->job();
    ++ran;
  }
}

std::size_t ManualLoop::runUntilIdle() { return runDue(now()); }

std::size_t ManualLoop::advance(double seconds) {
  const Instant target = now() + toDuration(seconds);
  const std::size_t ran = runDue(target);
  std::lock_guard lock(mutex_);
  if (now_ < target) now_ = target;
  return ran;
}

void ManualLoop::advanceClock(double seconds) {
  std::lock_guard lock(mutex_);
  now_ += toDuration(seconds);
}

std::size_t ManualLoop::pendingCount() const {
  std::lock_guard lock(mutex_);
  return queue_.size();
}

std::optional<double> ManualLoop::secondsToNextJob() const {
  std::lock_guard lock(mutex_);
  auto next = queue_.nextDeadline();
  if (!next) return std::nullopt;
  return *next <= now_ ? 0.0 : toSeconds(*next - now_);
}

}  // namespace vantel
