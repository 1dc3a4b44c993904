#include "core/runtime/task.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace vantel {

TaskHandle Task::begin(Executor& executor, std::weak_ptr<void> owner, bool hasOwner) {
  // A task's steps share its frame and awaiters without locks: they must never overlap.
  if (!executor.isSerial()) {
    std::fprintf(stderr, "Task started on %s, whose jobs run in parallel; start tasks on a serial executor\n",
                 std::string(executor.label()).c_str());
    std::abort();
  }
  auto handle = std::exchange(handle_, nullptr);
  auto& promise = handle.promise();
  promise.executor = &executor;
  promise.owner = std::move(owner);
  promise.hasOwner = hasOwner;
  TaskHandle result(promise.state);
  detail::ResumeSlot::postFire(std::make_shared<detail::ResumeSlot>(handle));
  return result;
}

namespace detail {

bool DelayAwaiter::await_suspend(Task::Handle handle) {
  auto& promise = handle.promise();
  cancellation_ = &promise.state->cancellation;
  if (cancellation_->isCancelled()) {
    cancelledBeforeWait_ = true;
    return false;
  }
  auto slot = std::make_shared<ResumeSlot>(handle);
  timer_ = promise.executor->postAfter(seconds_, [slot] { slot->fire(); });
  // Held weakly: the timer job alone keeps the coroutine, so an executor that drops the job
  // frees it (the task's own state holds this callback). If cancel() races with this
  // registration, onCancel runs the callback at once.
  std::weak_ptr<ResumeSlot> weakSlot = slot;
  callbackID_ = cancellation_->onCancel([weakSlot] {
    if (auto alive = weakSlot.lock()) ResumeSlot::postFire(alive);
  });
  return true;
}

bool DelayAwaiter::await_resume() {
  if (cancelledBeforeWait_) return false;
  timer_.cancel();
  if (callbackID_ != 0) cancellation_->removeCallback(callbackID_);
  return !cancellation_->isCancelled();
}

}  // namespace detail
}  // namespace vantel
