#pragma once
// The ordering every executor shares: earliest deadline first, first in first out among
// equal deadlines. Not thread-safe; owners lock around it.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>

#include "core/runtime/executor.hpp"

namespace vantel {

class TimedJobQueue {
 public:
  struct Entry {
    Instant deadline;
    std::uint64_t sequence = 0;
    Executor::Job job;
    std::shared_ptr<std::atomic<bool>> cancelled;

    bool isCancelled() const { return cancelled && cancelled->load(); }
  };

  void push(Instant deadline, Executor::Job job, std::shared_ptr<std::atomic<bool>> cancelled) {
    entries_.insert(Entry{deadline, nextSequence_++, std::move(job), std::move(cancelled)});
  }

  bool empty() const { return entries_.empty(); }
  std::size_t size() const { return entries_.size(); }

  std::optional<Instant> nextDeadline() const {
    if (entries_.empty()) return std::nullopt;
    return entries_.begin()->deadline;
  }

  // Removes and returns the first entry due at `now` or earlier.
  std::optional<Entry> popDue(Instant now) {
    if (entries_.empty() || entries_.begin()->deadline > now) return std::nullopt;
    auto node = entries_.extract(entries_.begin());
    return std::move(node.value());
  }

  void clear() { entries_.clear(); }

 private:
  struct Order {
    bool operator()(const Entry& a, const Entry& b) const {
      if (a.deadline != b.deadline) return a.deadline < b.deadline;
      return a.sequence < b.sequence;
    }
  };
  std::set<Entry, Order> entries_;
  std::uint64_t nextSequence_ = 0;
};

}  // namespace vantel
