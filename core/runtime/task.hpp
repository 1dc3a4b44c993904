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
//   TaskHandle handle = calibrate(...).start(mainExecutor, weak_from_this());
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
// resumed. A suspension that can no longer be resumed (its executor dropped the job) destroys
// the coroutine rather than leak it.
//
// What a coroutine body may touch:
// - In a step (the code between two co_awaits): the owner and all it owns; it is held for
//   the whole step, even if the step drops the last outside reference to it.
// - In the destructors of its locals: never the owner. A dead owner's frame is destroyed at
//   the next resumption point, after the owner: an RAII guard that resets a flag of the owner
//   would write into freed memory. Reset such fields in the step itself.
// - In a blocking() function, which runs elsewhere while the owner is not held: its captures
//   and what outlives the task, never the owner.
// - An executor must outlive the tasks waiting in blocking() or completion() to come back to
//   it; tasks waiting in delay() die with it.

#include <atomic>
#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include "core/runtime/cancellation.hpp"
#include "core/runtime/executor.hpp"

namespace vantel {

class Task;

namespace detail {

struct TaskState {
  Cancellation cancellation;
  std::atomic<bool> done{false};
};

}  // namespace detail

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
    Executor* executor = nullptr;
    std::weak_ptr<void> owner;
    bool hasOwner = false;
    std::shared_ptr<detail::TaskState> state = std::make_shared<detail::TaskState>();

    ~promise_type() {
      state->cancellation.clearCallbacks();
      state->done.store(true);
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
  TaskHandle start(Executor& executor) && { return begin(executor, {}, false); }
  template <class Owner>
  TaskHandle start(Executor& executor, std::weak_ptr<Owner> owner) && {
    return begin(executor, std::weak_ptr<void>(std::move(owner)), true);
  }

 private:
  explicit Task(Handle handle) : handle_(handle) {}
  TaskHandle begin(Executor& executor, std::weak_ptr<void> owner, bool hasOwner);

  Handle handle_;
};

namespace detail {

// Owns a coroutine that nothing will resume, until it is destroyed.
class FrameOwner {
 public:
  explicit FrameOwner(Task::Handle handle) : handle_(handle) {}
  FrameOwner(const FrameOwner&) = delete;
  FrameOwner& operator=(const FrameOwner&) = delete;
  ~FrameOwner() { destroy(); }
  void destroy() {
    if (auto handle = std::exchange(handle_, nullptr)) handle.destroy();
  }

 private:
  Task::Handle handle_;
};

// Holds one suspended coroutine until exactly one of the jobs that may resume it runs. If
// none ever does, the last reference destroys the coroutine, on its executor: that reference
// may go on another thread (a completion dropped by a client's thread), and the frame's
// locals belong to the task's executor. A job the executor drops destroys it as it dies.
class ResumeSlot {
 public:
  explicit ResumeSlot(Task::Handle handle) : handle_(handle), executor_(handle.promise().executor) {}
  ResumeSlot(const ResumeSlot&) = delete;
  ResumeSlot& operator=(const ResumeSlot&) = delete;
  ~ResumeSlot() {
    if (taken_.exchange(true)) return;
    if (executor_->isCurrent()) {
      handle_.destroy();
      return;
    }
    auto frame = std::make_shared<FrameOwner>(handle_);
    executor_->post([frame] { frame->destroy(); });
  }

  // Resumes the coroutine, or destroys it when its owner is gone; later calls do nothing.
  // The owner is held for the whole step, which may itself drop the last outside reference.
  void fire() {
    if (taken_.exchange(true)) return;
    auto& promise = handle_.promise();
    const std::shared_ptr<void> owner = promise.owner.lock();
    if (promise.hasOwner && !owner) {
      handle_.destroy();
    } else {
      handle_.resume();
    }
  }

  // Posts fire() on the task's executor. Touches only the slot: the coroutine may be gone.
  static void postFire(const std::shared_ptr<ResumeSlot>& slot) {
    slot->executor_->post([slot] { slot->fire(); });
  }

 private:
  Task::Handle handle_;
  Executor* executor_;
  std::atomic<bool> taken_{false};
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
    // The coroutine frame (and this awaiter in it) lives while the slot is untaken.
    background_.post([this, slot] {
      box_.compute(fn_);
      ResumeSlot::postFire(slot);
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
    auto once = std::make_shared<std::atomic<bool>>(false);
    starter_([this, slot, once](T value) {
      if (once->exchange(true)) return;
      value_.emplace(std::move(value));
      ResumeSlot::postFire(slot);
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
