#pragma once
// Where work runs: one job at a time, in order of deadline and, among equal deadlines, of
// submission. Implemented by the main loop (ui/), ThreadQueue, ThreadPool and ManualLoop.

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <unordered_set>

#include "core/runtime/clock.hpp"

namespace vantel {

// Cancels one delayed job. Copies share the job; cancelling is idempotent and safe from any
// thread. A job already running is not interrupted.
class TimerHandle {
 public:
  TimerHandle() = default;
  explicit TimerHandle(std::shared_ptr<std::atomic<bool>> cancelled) : cancelled_(std::move(cancelled)) {}

  void cancel() const {
    if (cancelled_) cancelled_->store(true);
  }
  bool isCancelled() const { return cancelled_ && cancelled_->load(); }
  bool isValid() const { return cancelled_ != nullptr; }

 private:
  std::shared_ptr<std::atomic<bool>> cancelled_;
};

class Executor;

namespace detail {

struct TaskState;

// Shared between an executor and the tasks suspended to come back to it (task.hpp). Once
// closed, nothing is posted through it and the frames it still held are destroyed.
struct ReturnGate {
  explicit ReturnGate(Executor* owner) : executor(owner) {}
  std::mutex mutex;
  std::condition_variable changed;
  Executor* executor;                        // null once closed
  std::unordered_set<TaskState*> suspended;  // tasks whose frame waits to come back here
};

}  // namespace detail

class Executor : public MonotonicClock {
 public:
  using Job = std::function<void()>;

  Executor() : returnGate_(std::make_shared<detail::ReturnGate>(this)) {}
  ~Executor() override { closeReturnGate(); }
  Executor(const Executor&) = delete;
  Executor& operator=(const Executor&) = delete;

  void post(Job job) { schedule(Nanoseconds::zero(), std::move(job), nullptr); }

  // Runs `job` once `seconds` have passed on this executor's clock, unless cancelled first.
  TimerHandle postAfter(double seconds, Job job) {
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    schedule(toDuration(seconds), std::move(job), cancelled);
    return TimerHandle(std::move(cancelled));
  }

  // True while the calling code runs inside a job of this executor.
  virtual bool isCurrent() const = 0;
  virtual std::string_view label() const = 0;
  // True when jobs never overlap (every executor but a pool of several threads).
  virtual bool isSerial() const { return true; }

  const std::shared_ptr<detail::ReturnGate>& returnGate() const { return returnGate_; }

 protected:
  // `cancelled` may be null; a job whose flag is set when it comes due is dropped unrun.
  virtual void schedule(Nanoseconds delay, Job job, std::shared_ptr<std::atomic<bool>> cancelled) = 0;

  // The executor whose job the calling thread is running, if any.
  static const Executor* current();
  // Marks the calling thread as running a job of `executor` for the scope of the guard.
  class CurrentScope {
   public:
    explicit CurrentScope(const Executor* executor);
    ~CurrentScope();
    CurrentScope(const CurrentScope&) = delete;
    CurrentScope& operator=(const CurrentScope&) = delete;

   private:
    const Executor* previous_;
  };

  // First thing in every executor's destructor, while jobs may still be posted: destroys the
  // tasks suspended to come back here, after waiting for the background work that is using
  // one of their frames right now. Idempotent; the base destructor calls it too, late.
  void closeReturnGate();

 private:
  std::shared_ptr<detail::ReturnGate> returnGate_;
};

// A job that runs `fn(owner)` only if `owner` is still alive when the job runs.
template <class T, class F>
Executor::Job weakJob(const std::weak_ptr<T>& owner, F fn) {
  return [owner, fn = std::move(fn)]() mutable {
    if (auto strong = owner.lock()) fn(*strong);
  };
}

}  // namespace vantel
