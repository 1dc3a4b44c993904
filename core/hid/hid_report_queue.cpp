#include "core/hid/hid_report_queue.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace vantel {
namespace {

bool isPointer(const HIDReport& report) { return report.id() == HIDReportID::absolutePointer; }

}  // namespace

void HIDReportQueue::push(const HIDReport& report) {
  if (capacity_ < 1) {
    std::fprintf(stderr, "HIDReportQueue: capacity %lld is below 1\n", static_cast<long long>(capacity_));
    std::abort();
  }
  if (isPointer(report) && !items_.empty() && isPointer(items_.back())) {
    items_.back() = report;
    return;
  }
  // A loop rather than one drop, so that a lowered capacity is honoured at once.
  while (count() >= capacity_) dropOne();
  items_.push_back(report);
}

void HIDReportQueue::dropOne() {
  const auto pointer = std::find_if(items_.begin(), items_.end(), isPointer);
  items_.erase(pointer != items_.end() ? pointer : items_.begin());
}

std::optional<HIDReport> HIDReportQueue::first() const {
  if (items_.empty()) return std::nullopt;
  return items_.front();
}

std::optional<HIDReport> HIDReportQueue::popFirst() {
  if (items_.empty()) return std::nullopt;
  auto report = items_.front();
  items_.pop_front();
  return report;
}

}  // namespace vantel
