#pragma once
// One HID input report: its kind and its payload, byte for byte as the phone receives it
// (little-endian). A payload whose size differs from its kind's length cannot exist: asking
// for one stops the program.

#include <array>
#include <cstdint>
#include <initializer_list>
#include <span>

#include "core/hid/consumer_usage.hpp"
#include "core/hid/hid_report_id.hpp"

namespace vantel {

class HIDReport {
 public:
  HIDReport(HIDReportID id, std::span<const std::uint8_t> bytes);
  HIDReport(HIDReportID id, std::initializer_list<std::uint8_t> bytes)
      : HIDReport(id, std::span<const std::uint8_t>(bytes.begin(), bytes.size())) {}

  // Modifier bits, a zero byte, then the first six usages of `keys`, zero-filled.
  static HIDReport keyboard(std::uint8_t modifiers, std::span<const std::uint8_t> keys);
  // Buttons masked to three bits; each motion clamped to -127...127.
  static HIDReport mouse(std::uint8_t buttons, std::int64_t dx, std::int64_t dy, std::int64_t wheel,
                         std::int64_t pan);
  // `x` and `y` are normalized panel positions (0 = left/top, 1 = right/bottom).
  static HIDReport pointer(double x, double y, std::uint8_t buttons);
  static HIDReport consumer(std::uint16_t usage);
  static HIDReport consumer(ConsumerUsage usage) { return consumer(ConsumerUsages::rawValue(usage)); }

  HIDReportID id() const { return id_; }
  std::span<const std::uint8_t> bytes() const { return {storage_.data(), HIDReportIDs::length(id_)}; }

  // Bytes past the payload stay zero, so comparing the whole storage compares the payloads.
  bool operator==(const HIDReport&) const = default;

 private:
  // Filled in place by the constructors, which size it by the kind themselves.
  explicit HIDReport(HIDReportID id) : id_(id) {}

  HIDReportID id_;
  std::array<std::uint8_t, HIDReportIDs::maxLength> storage_{};
};

}  // namespace vantel
