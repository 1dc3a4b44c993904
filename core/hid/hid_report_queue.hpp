#pragma once
// The bounded outbox of reports not yet sent. Under congestion pointer positions give way
// first: a new position replaces a waiting one, and positions are dropped before any key,
// button or consumer transition. Not locked; its owner uses it from one queue.

#include <cstdint>
#include <deque>
#include <optional>

#include "core/hid/hid_report.hpp"

namespace vantel {

class HIDReportQueue {
 public:
  explicit HIDReportQueue(std::int64_t capacity) : capacity_(capacity) {}

  // Never refuses a report. A capacity below 1 is a programming error and stops the program.
  void push(const HIDReport& report);

  std::optional<HIDReport> first() const;
  std::optional<HIDReport> popFirst();
  bool isEmpty() const { return items_.empty(); }
  std::int64_t count() const { return static_cast<std::int64_t>(items_.size()); }
  void removeAll() { items_.clear(); }

  const std::deque<HIDReport>& items() const { return items_; }
  std::int64_t capacity() const { return capacity_; }
  // Takes effect at the next push, which trims the queue to fit.
  void setCapacity(std::int64_t capacity) { capacity_ = capacity; }

 private:
  void dropOne();

  std::deque<HIDReport> items_;
  std::int64_t capacity_;
};

}  // namespace vantel
