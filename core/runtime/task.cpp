#include "core/runtime/task.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace vantel {

using detail::ReturnGate;
using detail::TaskState;
using Phase = TaskState::Phase;

namespace {

// With the gate locked, just before the frame is destroyed outside it.
void markDestroying(TaskState& task) {
  task.phase = Phase::destroying;
  task.destroyer = std::this_thread::get_id();
}

// A frame its owner's scope is about to destroy, while the owner's members still exist: no one
// else may, even on another thread.
bool leftToScope(const TaskState& task) { return task.scoped && task.scopedOwner.expired(); }

}  // namespace

TaskHandle Task::begin(Executor& executor, std::weak_ptr<void> owner, bool hasOwner, TaskScope* scope) {
  // A task's steps share its frame and awaiters without locks: they must never overlap.
  if (!executor.isSerial()) {
    std::fprintf(stderr, "Task started on %s, whose jobs run in parallel; start tasks on a serial executor\n",
                 std::string(executor.label()).c_str());
    std::abort();
  }
  auto handle = std::exchange(handle_, nullptr);
  auto& promise = handle.promise();
  promise.owner = std::move(owner);
  promise.hasOwner = hasOwner;
  promise.state->gate = executor.returnGate();
  promise.state->scoped = scope != nullptr;
  if (scope != nullptr) promise.state->scopedOwner = promise.owner;
  if (scope != nullptr) scope->add(promise.state);
  TaskHandle result(promise.state);
  detail::ResumeSlot::postFire(std::make_shared<detail::ResumeSlot>(handle));
  return result;
}

void Executor::closeReturnGate() {
  auto& gate = *returnGate_;
  std::vector<std::coroutine_handle<>> frames;
  {
    std::unique_lock lock(gate.mutex);
    if (gate.executor == nullptr) return;
    gate.executor = nullptr;
    // A frame another thread is writing into, or a resumption checking its owner, is waited
    // for: once given back, it is this gate's to destroy.
    gate.changed.wait(lock, [&] {
      for (const TaskState* task : gate.suspended) {
        if (task->phase == Phase::busy || task->phase == Phase::checking) return false;
      }
      return true;
    });
    // Frames left to their owners' scopes stay registered until the scopes take them.
    std::erase_if(gate.suspended, [&](TaskState* task) {
      if (leftToScope(*task)) return false;
      markDestroying(*task);
      frames.push_back(task->frame);
      return true;
    });
  }
  // Outside the lock: the frames' locals may drop other suspensions.
  for (auto frame : frames) frame.destroy();
}

TaskScope::~TaskScope() {
  std::vector<std::weak_ptr<TaskState>> tasks;
  {
    std::lock_guard lock(mutex_);
    std::swap(tasks, tasks_);
  }
  for (const auto& weak : tasks) {
    const auto task = weak.lock();
    if (!task) continue;
    auto& gate = *task->gate;
    std::unique_lock lock(gate.mutex);
    // Running cannot be waited for: a step holds the owner, so the owner dies only between
    // steps, or within one on this very thread. Nor can a destruction on this thread (a
    // frame that held the last reference to its owner).
    gate.changed.wait(lock, [&] {
      switch (task->phase) {
        case Phase::busy:
        case Phase::checking:
          return false;
        case Phase::destroying:
          return task->destroyer == std::this_thread::get_id();
        default:
          return true;
      }
    });
    if (task->phase != Phase::waiting) continue;
    markDestroying(*task);
    gate.suspended.erase(task.get());
    const auto frame = task->frame;
    lock.unlock();
    frame.destroy();
  }
}

void TaskScope::add(const std::shared_ptr<TaskState>& state) {
  std::lock_guard lock(mutex_);
  std::erase_if(tasks_, [](const std::weak_ptr<TaskState>& task) { return task.expired(); });
  tasks_.push_back(state);
}

namespace detail {

void taskEnded(TaskState& state) {
  if (state.gate) {
    std::lock_guard lock(state.gate->mutex);
    state.phase = Phase::gone;
    state.gate->suspended.erase(&state);
    state.gate->changed.notify_all();
  }
  state.done.store(true);
}

ResumeSlot::ResumeSlot(Task::Handle handle) : handle_(handle), state_(handle.promise().state) {
  auto& gate = *state_->gate;
  std::lock_guard lock(gate.mutex);
  suspension_ = ++state_->suspension;
  state_->phase = Phase::waiting;
  state_->frame = handle;
  // On a closed gate the frame is not registered: this slot's last holder destroys it.
  if (gate.executor != nullptr) gate.suspended.insert(state_.get());
}

bool ResumeSlot::isCurrent() const {
  return state_->suspension == suspension_ && state_->phase == Phase::waiting;
}

ResumeSlot::~ResumeSlot() {
  auto& gate = *state_->gate;
  std::unique_lock lock(gate.mutex);
  if (!isCurrent() || leftToScope(*state_)) return;
  Executor* executor = gate.executor;
  if (executor != nullptr && !executor->isCurrent()) {
    // Dropped on another thread (a completion a client let go): destroy it at home. If the
    // executor closes first, it destroys the frame and this job finds it gone.
    executor->post([state = state_, handle = handle_, suspension = suspension_] {
      std::unique_lock homeLock(state->gate->mutex);
      if (state->suspension != suspension || state->phase != Phase::waiting || leftToScope(*state)) return;
      markDestroying(*state);
      state->gate->suspended.erase(state.get());
      homeLock.unlock();
      handle.destroy();
    });
    return;
  }
  // Still registered on a closed gate: the closer is waiting for it and destroys it.
  if (executor == nullptr && gate.suspended.contains(state_.get())) return;
  markDestroying(*state_);
  gate.suspended.erase(state_.get());
  lock.unlock();
  handle_.destroy();
}

void ResumeSlot::fire() {
  auto& gate = *state_->gate;
  auto& promise = handle_.promise();
  std::unique_lock lock(gate.mutex);
  if (!isCurrent()) return;
  state_->phase = Phase::checking;
  lock.unlock();
  // Every path unlocks before it ends: the owner's last reference may go with `owner`, and
  // its scope then takes the lock.
  const std::shared_ptr<void> owner = promise.owner.lock();
  lock.lock();
  const bool alive = !promise.hasOwner || owner;
  if (!alive && state_->scoped) {
    // The owner is dying: its scope destroys the frame while the owner's members exist.
    state_->phase = Phase::waiting;
    gate.changed.notify_all();
    return;
  }
  if (alive) {
    state_->phase = Phase::running;
  } else {
    markDestroying(*state_);
  }
  gate.suspended.erase(state_.get());
  gate.changed.notify_all();
  lock.unlock();
  if (alive) {
    handle_.resume();
  } else {
    handle_.destroy();
  }
}

bool ResumeSlot::beginUse() {
  if (claimed_.exchange(true)) return false;
  std::lock_guard lock(state_->gate->mutex);
  if (!isCurrent() || leftToScope(*state_)) return false;
  state_->phase = Phase::busy;
  return true;
}

void ResumeSlot::endUse(const std::shared_ptr<ResumeSlot>& self) {
  auto& gate = *state_->gate;
  std::lock_guard lock(gate.mutex);
  state_->phase = Phase::waiting;
  gate.changed.notify_all();
  // Posted under the lock so that the executor cannot close in between; the caller still
  // holds `self`, so a refused job never destroys the slot here.
  if (gate.executor != nullptr) gate.executor->post([self] { self->fire(); });
}

void ResumeSlot::postFire(const std::shared_ptr<ResumeSlot>& slot) {
  auto& gate = *slot->state_->gate;
  std::lock_guard lock(gate.mutex);
  if (gate.executor != nullptr) gate.executor->post([slot] { slot->fire(); });
}

TimerHandle ResumeSlot::fireAfter(const std::shared_ptr<ResumeSlot>& slot, double seconds) {
  auto& gate = *slot->state_->gate;
  std::lock_guard lock(gate.mutex);
  if (gate.executor == nullptr) return {};
  return gate.executor->postAfter(seconds, [slot] { slot->fire(); });
}

bool DelayAwaiter::await_suspend(Task::Handle handle) {
  auto& promise = handle.promise();
  cancellation_ = &promise.state->cancellation;
  if (cancellation_->isCancelled()) {
    cancelledBeforeWait_ = true;
    return false;
  }
  auto slot = std::make_shared<ResumeSlot>(handle);
  timer_ = ResumeSlot::fireAfter(slot, seconds_);
  // Held weakly: the callback lives in the task's own state, which must not keep its slot.
  // If cancel() races with this registration, onCancel runs the callback at once.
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
