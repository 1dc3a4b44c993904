#pragma once
// A value with subscribers. Each subscriber names the executor it is called on; delivery is
// asynchronous (posted), in order of change for that subscriber. A new subscriber receives
// the current value once, then every change. Destroying the Subscription ends delivery: no
// call starts after that (destroy it on its executor to be sure none is running either).

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "core/runtime/executor.hpp"

namespace vantel {

class Subscription {
 public:
  Subscription() = default;
  explicit Subscription(std::function<void()> end) : end_(std::move(end)) {}
  Subscription(Subscription&& other) noexcept : end_(std::exchange(other.end_, nullptr)) {}
  Subscription& operator=(Subscription&& other) noexcept {
    if (this != &other) {
      reset();
      end_ = std::exchange(other.end_, nullptr);
    }
    return *this;
  }
  Subscription(const Subscription&) = delete;
  Subscription& operator=(const Subscription&) = delete;
  ~Subscription() { reset(); }

  void reset() {
    if (auto end = std::exchange(end_, nullptr)) end();
  }
  bool isActive() const { return end_ != nullptr; }

 private:
  std::function<void()> end_;
};

template <class T>
class Observable {
 public:
  using Callback = std::function<void(const T&)>;

  explicit Observable(T initial = T{}) : inner_(std::make_shared<Inner>(std::move(initial))) {}
  Observable(const Observable&) = delete;
  Observable& operator=(const Observable&) = delete;

  T get() const {
    std::lock_guard lock(inner_->mutex);
    return inner_->value;
  }

  // Stores `value` and delivers it to every subscriber, also when it equals the old value.
  void set(T value) {
    std::lock_guard lock(inner_->mutex);
    inner_->value = std::move(value);
    auto snapshot = std::make_shared<const T>(inner_->value);
    for (auto& subscriber : inner_->subscribers) deliver(subscriber, snapshot);
  }

  [[nodiscard]] Subscription subscribe(Executor& executor, Callback callback) {
    auto state = std::make_shared<SubscriberState>(std::move(callback));
    std::uint64_t id;
    {
      std::lock_guard lock(inner_->mutex);
      id = ++inner_->lastID;
      inner_->subscribers.push_back(Subscriber{id, &executor, state});
      deliver(inner_->subscribers.back(), std::make_shared<const T>(inner_->value));
    }
    std::weak_ptr<Inner> weakInner = inner_;
    return Subscription([weakInner, state, id] {
      state->active.store(false);
      if (auto inner = weakInner.lock()) {
        std::lock_guard lock(inner->mutex);
        std::erase_if(inner->subscribers, [id](const Subscriber& s) { return s.id == id; });
      }
    });
  }

  std::size_t subscriberCount() const {
    std::lock_guard lock(inner_->mutex);
    return inner_->subscribers.size();
  }

 private:
  struct SubscriberState {
    explicit SubscriberState(Callback cb) : callback(std::move(cb)) {}
    std::atomic<bool> active{true};
    Callback callback;
  };
  struct Subscriber {
    std::uint64_t id;
    Executor* executor;
    std::shared_ptr<SubscriberState> state;
  };
  struct Inner {
    explicit Inner(T initial) : value(std::move(initial)) {}
    std::mutex mutex;
    T value;
    std::vector<Subscriber> subscribers;
    std::uint64_t lastID = 0;
  };

  // Posting under the observable's lock keeps every subscriber's deliveries in change order.
  static void deliver(const Subscriber& subscriber, std::shared_ptr<const T> value) {
    subscriber.executor->post([state = subscriber.state, value = std::move(value)] {
      if (state->active.load()) state->callback(*value);
    });
  }

  std::shared_ptr<Inner> inner_;
};

}  // namespace vantel
