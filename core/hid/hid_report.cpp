#include "core/hid/hid_report.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "core/hid/hid_report_map.hpp"

namespace vantel {
namespace {

// -128 is left out on purpose: the descriptor declares -127...127.
std::uint8_t relative(std::int64_t value) {
  return static_cast<std::uint8_t>(static_cast<std::int8_t>(std::clamp<std::int64_t>(value, -127, 127)));
}

std::uint16_t axis(double v) {
  if (!std::isfinite(v) || v <= 0) return 0;
  return static_cast<std::uint16_t>(std::lround(std::min(v, 1.0) * HIDReportMap::absoluteMax));
}

}  // namespace

HIDReport::HIDReport(HIDReportID id, std::span<const std::uint8_t> bytes) : id_(id) {
  const auto expected = HIDReportIDs::length(id);
  if (bytes.size() != expected) {
    std::fprintf(stderr, "HIDReport: report ID %u takes %zu payload bytes, not %zu\n",
                 unsigned{HIDReportIDs::rawValue(id)}, expected, bytes.size());
    std::abort();
  }
  std::copy(bytes.begin(), bytes.end(), storage_.begin());
}

HIDReport HIDReport::keyboard(std::uint8_t modifiers, std::span<const std::uint8_t> keys) {
  HIDReport report(HIDReportID::keyboard);
  report.storage_[0] = modifiers;
  const auto count = std::min<std::size_t>(keys.size(), 6);
  std::copy_n(keys.begin(), count, report.storage_.begin() + 2);
  return report;
}

HIDReport HIDReport::mouse(std::uint8_t buttons, std::int64_t dx, std::int64_t dy, std::int64_t wheel,
                           std::int64_t pan) {
  HIDReport report(HIDReportID::mouse);
  report.storage_ = {static_cast<std::uint8_t>(buttons & 0x07), relative(dx), relative(dy), relative(wheel),
                     relative(pan)};
  return report;
}

HIDReport HIDReport::pointer(double x, double y, std::uint8_t buttons) {
  const auto ax = axis(x), ay = axis(y);
  HIDReport report(HIDReportID::absolutePointer);
  report.storage_ = {static_cast<std::uint8_t>(buttons & 0x07), static_cast<std::uint8_t>(ax & 0xFF),
                     static_cast<std::uint8_t>(ax >> 8), static_cast<std::uint8_t>(ay & 0xFF),
                     static_cast<std::uint8_t>(ay >> 8)};
  return report;
}

HIDReport HIDReport::consumer(std::uint16_t usage) {
  HIDReport report(HIDReportID::consumer);
  report.storage_ = {static_cast<std::uint8_t>(usage & 0xFF), static_cast<std::uint8_t>(usage >> 8)};
  return report;
}

}  // namespace vantel
