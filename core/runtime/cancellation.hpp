#pragma once
// A cancellation flag shared between whoever cancels and the work that watches it, with
// callbacks so that a wait can end early.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace vantel {

class Cancellation {
 public:
  using Callback = std::function<void()>;

  bool isCancelled() const { return cancelled_.load(); }

  // Sets the flag and runs the registered callbacks once, on the calling thread.
  void cancel() {
    std::map<std::uint64_t, Callback> callbacks;
    {
      std::lock_guard lock(mutex_);
      if (cancelled_.exchange(true)) return;
      std::swap(callbacks, callbacks_);
    }
    for (auto& [id, callback] : callbacks) callback();
  }

  // Runs `callback` on cancellation, at once if already cancelled (and then returns 0).
  std::uint64_t onCancel(Callback callback) {
    {
      std::lock_guard lock(mutex_);
      if (!cancelled_.load()) {
        const auto id = ++lastID_;
        callbacks_.emplace(id, std::move(callback));
        return id;
      }
    }
    callback();
    return 0;
  }

  void removeCallback(std::uint64_t id) {
    Callback dropped;
    std::lock_guard lock(mutex_);
    if (auto it = callbacks_.find(id); it != callbacks_.end()) {
      dropped = std::move(it->second);
      callbacks_.erase(it);
    }
  }

  void clearCallbacks() {
    std::map<std::uint64_t, Callback> dropped;
    std::lock_guard lock(mutex_);
    std::swap(dropped, callbacks_);
  }

 private:
  std::atomic<bool> cancelled_{false};
  std::mutex mutex_;
  std::map<std::uint64_t, Callback> callbacks_;
  std::uint64_t lastID_ = 0;
};

}  // namespace vantel
