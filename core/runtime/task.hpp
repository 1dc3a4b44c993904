#pragma once
// Coroutine procedures for the main loop: session start, calibration, launch loops, toasts.
//
//   Task calibrate(...) {
//     const bool waited = co_await delay(0.5);                 // false: cancelled early
//     if (!waited) co_return;
//     auto grid = co_await blocking(pool, [&] { return ...; }); // runs on `pool`, back home
//     auto ask = [id = deviceID](auto done) { client.count(id, done); };
//     int n = co_await completion<int>(ask);
//   }
//   TaskHandle handle = calibrate(...).start(mainExecutor, weak_from_this(), tasks_);
//
// Two g++ 12 coroutine faults shape these rules:
// - An owning temporary (a lambda capturing a string or a shared_ptr by value, a
//   std::function) passed by value inside a co_await expression is destroyed twice.
//   blocking() and completion() refuse one at compile time: name it first, as `ask` above.
// - co_await delay() or isCancelled() used directly as an if condition is miscompiled (the
//   branch never runs, or the frame is read out of bounds). Take the awaited value into a
//   variable before testing it.
//
// Every step runs on the executor the task was started on, which must be serial. When the
// owner given to start() is gone at a resumption point, the coroutine is destroyed instead of
// resumed. A suspended coroutine is never leaked nor left with a dangling executor: one that
// nothing will resume (its answer dropped) is destroyed on its executor, and an executor's
// destructor destroys the coroutines waiting to come back to it, in delay(), blocking() or
// completion(), after waiting for a blocking() function that is running. An answer or a
// blocking() result that arrives later finds the task gone.
//
// What a coroutine body may touch:
// - In a step (the code between two co_awaits): the owner and all it owns; it is held for
//   the whole step, even if the step drops the last outside reference to it.
// - In the destructors of its locals (an RAII guard resetting `calibrating_`): the owner only
//   when the task was started with the owner's TaskScope, whose destructor destroys the frame
//   while the owner's members still exist. Without a scope, a dead owner's frame is destroyed
//   after the owner, at the next resumption point or with the executor: such a guard would
//   write into freed memory. A frame may also die with its executor while the owner lives;
//   its guards then run on the thread destroying the executor.
// - In a blocking() function, which runs elsewhere while the owner is not held: its captures
//   and what outlives the task, never the owner. An owner with a scope, and an executor,
//   wait for such a function that is running before they die.

#include <atomic>
#include <coroutine>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/runtime/cancellation.hpp"
#include "core/runtime/executor.hpp"

namespace vantel {

class Task;

namespace detail {

struct TaskState {
  Cancellation cancellation;
  std::atomic<bool> done{false};

  // Set once by start(); the rest is guarded by gate->mutex.
  std::shared_ptr<ReturnGate> gate;
  bool scoped = false;  // a TaskScope destroys the frame with the owner
  std::weak_ptr<void> scopedOwner;
  enum class Phase {
    running,     // a step runs on the executor (or the task has not been started)
    waiting,     // suspended; `frame` may be resumed or destroyed by whoever takes it
    busy,        // suspended, and another thread is writing into the frame
    checking,    // being taken by a resumption, which is checking the owner
    destroying,  // being destroyed
    gone,
  };
  Phase phase = Phase::running;
  std::uint64_t suspension = 0;  // which suspension `phase` describes
  std::coroutine_handle<> frame;
  std::thread::id destroyer;  // while destroying
};

// Called by the promise's destructor, after the frame's locals are gone.
void taskEnded(TaskState& state);

}  // namespace detail

class TaskScope;

// Observes and cancels a started task. Copies share it; dropping it does not cancel.
class TaskHandle {
 public:
  TaskHandle() = default;
  explicit TaskHandle(std::shared_ptr<detail::TaskState> state) : state_(std::move(state)) {}

  // Ends the current wait early (a delay returns false) and flags the task.
  void cancel() const {
    if (state_) state_->cancellation.cancel();
  }
  bool isCancelled() const { return state_ && state_->cancellation.isCancelled(); }
  // True once the coroutine has finished or been destroyed.
  bool isDone() const { return !state_ || state_->done.load(); }
  bool isValid() const { return state_ != nullptr; }

 private:
  std::shared_ptr<detail::TaskState> state_;
};

class [[nodiscard]] Task {
 public:
  struct promise_type {
    std::weak_ptr<void> owner;
    bool hasOwner = false;
    std::shared_ptr<detail::TaskState> state = std::make_shared<detail::TaskState>();

    ~promise_type() {
      state->cancellation.clearCallbacks();
      detail::taskEnded(*state);
    }
    Task get_return_object() { return Task(std::coroutine_handle<promise_type>::from_promise(*this)); }
    std::suspend_always initial_suspend() noexcept { return {}; }
    std::suspend_never final_suspend() noexcept { return {}; }
    void return_void() {}
    void unhandled_exception() { std::terminate(); }
  };
  using Handle = std::coroutine_handle<promise_type>;

  Task(Task&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
  Task& operator=(Task&&) = delete;
  Task(const Task&) = delete;
  ~Task() {
    if (handle_) handle_.destroy();
  }

  // Posts the first step on `executor`, which must be serial (not a pool of several
  // threads): starting on one stops the program.
  TaskHandle start(Executor& executor) && { return begin(executor, {}, false, nullptr); }
  template <class Owner>
  TaskHandle start(Executor& executor, std::weak_ptr<Owner> owner) && {
    return begin(executor, std::weak_ptr<void>(std::move(owner)), true, nullptr);
  }
  // As above, and `scope` (a member of the owner) destroys the frame when the owner dies, while
  // the owner's other members still exist.
  template <class Owner>
  TaskHandle start(Executor& executor, std::weak_ptr<Owner> owner, TaskScope& scope) && {
    return begin(executor, std::weak_ptr<void>(std::move(owner)), true, &scope);
  }

 private:
  explicit Task(Handle handle) : handle_(handle) {}
  TaskHandle begin(Executor& executor, std::weak_ptr<void> owner, bool hasOwner, TaskScope* scope);

  Handle handle_;
};

// Destroys the frames of the tasks started with it that are still alive, in its destructor,
// so that their locals' destructors (a guard resetting one of the owner's flags) run while the
// owner's members still exist. Declare it as the owner's LAST member: it is destroyed first.
// Its destructor waits for a blocking() function of one of its tasks that is running.
class TaskScope {
 public:
  TaskScope() = default;
  ~TaskScope();
  TaskScope(const TaskScope&) = delete;
  TaskScope& operator=(const TaskScope&) = delete;

 private:
  friend class Task;
  void add(const std::shared_ptr<detail::TaskState>& state);

  std::mutex mutex_;
  std::vector<std::weak_ptr<detail::TaskState>> tasks_;
};

namespace detail {

// One suspension of a task. Whoever holds it may resume the coroutine (fire), or first write a
// result into its frame from any thread (beginUse/endUse). When the last holder lets go
// without resuming it, nothing ever will: the coroutine is destroyed on its executor, whose
// thread its locals belong to. An executor that closes destroys the suspended frames itself.
class ResumeSlot {
 public:
  explicit ResumeSlot(Task::Handle handle);
  ResumeSlot(const ResumeSlot&) = delete;
  ResumeSlot& operator=(const ResumeSlot&) = delete;
  ~ResumeSlot();

  // Resumes the coroutine, or destroys it when its owner is gone; later calls do nothing.
  // The owner is held for the whole step, which may itself drop the last outside reference.
  void fire();
  // Claims the frame for writing a result into it; false when it is gone or was claimed.
  bool beginUse();
  // Gives the frame back and posts fire() on the task's executor.
  void endUse(const std::shared_ptr<ResumeSlot>& self);

  // Post on the task's executor unless it has closed. Touch only the slot: the coroutine may
  // be gone.
  static void postFire(const std::shared_ptr<ResumeSlot>& slot);
  static TimerHandle fireAfter(const std::shared_ptr<ResumeSlot>& slot, double seconds);

 private:
  bool isCurrent() const;  // with the gate locked

  Task::Handle handle_;
  std::shared_ptr<TaskState> state_;
  std::uint64_t suspension_;
  std::atomic<bool> claimed_{false};
};

class DelayAwaiter {
 public:
  explicit DelayAwaiter(double seconds) : seconds_(seconds) {}
  bool await_ready() const noexcept { return false; }
  bool await_suspend(Task::Handle handle);
  bool await_resume();

 private:
  double seconds_;
  Cancellation* cancellation_ = nullptr;
  std::uint64_t callbackID_ = 0;
  TimerHandle timer_;
  bool cancelledBeforeWait_ = false;
};

template <class R>
struct ResultBox {
  std::optional<R> value;
  template <class F>
  void compute(F& fn) {
    value.emplace(fn());
  }
  R take() { return std::move(*value); }
};
template <>
struct ResultBox<void> {
  template <class F>
  void compute(F& fn) {
    fn();
  }
  void take() {}
};

// g++ 12 miscompiles a temporary with a non-trivial destructor passed by value inside a
// co_await expression: it builds it in one frame slot, moves from another and destroys it
// twice (double free, a shared_ptr count reaching 0 while its owner still holds it).
// blocking() and completion() therefore take their function by reference: an owning one
// must be a named object that outlives the co_await; a temporary is accepted only when
// it owns nothing (captures by reference or plain values), and is then copied.
template <class F>
inline constexpr bool kBorrowedOrPlain =
    std::is_lvalue_reference_v<F> ||
    (std::is_trivially_copyable_v<std::remove_cvref_t<F>> && std::is_trivially_destructible_v<std::remove_cvref_t<F>>);

template <class F>
using HeldFunction = std::conditional_t<std::is_lvalue_reference_v<F>, F, std::remove_cvref_t<F>>;

template <class F>
class BlockingAwaiter {
 public:
  using Result = std::invoke_result_t<F&>;
  BlockingAwaiter(Executor& background, F fn) : background_(background), fn_(fn) {}
  bool await_ready() const noexcept { return false; }
  void await_suspend(Task::Handle handle) {
    auto slot = std::make_shared<ResumeSlot>(handle);
    // The frame (and this awaiter in it) is touched only while the slot is claimed.
    background_.post([this, slot] {
      if (!slot->beginUse()) return;
      box_.compute(fn_);
      slot->endUse(slot);
    });
  }
  Result await_resume() { return box_.take(); }

 private:
  Executor& background_;
  F fn_;
  ResultBox<Result> box_;
};

template <class T, class Starter>
class CompletionAwaiter {
 public:
  explicit CompletionAwaiter(Starter starter) : starter_(starter) {}
  bool await_ready() const noexcept { return false; }
  void await_suspend(Task::Handle handle) {
    auto slot = std::make_shared<ResumeSlot>(handle);
    starter_([this, slot](T value) {
      if (!slot->beginUse()) return;
      value_.emplace(std::move(value));
      slot->endUse(slot);
    });
  }
  T await_resume() { return std::move(*value_); }

 private:
  Starter starter_;
  std::optional<T> value_;
};

struct CancelledAwaiter {
  bool cancelled = false;
  bool await_ready() const noexcept { return false; }
  bool await_suspend(Task::Handle handle) noexcept {
    cancelled = handle.promise().state->cancellation.isCancelled();
    return false;  // never actually suspends
  }
  bool await_resume() const noexcept { return cancelled; }
};

}  // namespace detail

// Waits `seconds` on the task's executor. Resumes with true after the full wait, false when
// the task was cancelled before or during it (then it ends early).
inline detail::DelayAwaiter delay(double seconds) { return detail::DelayAwaiter(seconds); }

// Runs `fn` on `background` and resumes on the task's executor with its result. `fn` runs
// while the task is suspended and its owner is not held: it may touch its own captures and
// what outlives the task, never the owner. An owning `fn` (one that captures a string, a
// shared_ptr, or is a std::function) must be a named object, not a temporary:
//   auto load = [path] { return readFile(path); };
//   auto bytes = co_await blocking(pool, load);
template <class F>
detail::BlockingAwaiter<detail::HeldFunction<F>> blocking(Executor& background, F&& fn) {
  static_assert(detail::kBorrowedOrPlain<F>,
                "blocking(): name an owning function object before the co_await; g++ 12 destroys "
                "an owning temporary passed inside co_await twice");
  return detail::BlockingAwaiter<detail::HeldFunction<F>>(background, fn);
}

// Calls `starter(done)` and resumes with the value first passed to `done`, which may be
// called on any thread. If `done` is dropped uncalled, the task is destroyed on its executor.
// An owning `starter` must be a named object, as for blocking().
template <class T, class Starter>
detail::CompletionAwaiter<T, detail::HeldFunction<Starter>> completion(Starter&& starter) {
  static_assert(detail::kBorrowedOrPlain<Starter>,
                "completion(): name an owning starter before the co_await; g++ 12 destroys an "
                "owning temporary passed inside co_await twice");
  return detail::CompletionAwaiter<T, detail::HeldFunction<Starter>>(starter);
}

// Whether the running task has been cancelled; does not suspend.
inline detail::CancelledAwaiter isCancelled() { return {}; }

}  // namespace vantel
