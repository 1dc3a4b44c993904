#pragma once
// The four report kinds of our HID device. The raw value is the Report ID of the descriptor;
// `length` counts the payload bytes that follow it (the Report ID is never in the payload).

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace vantel {

enum class HIDReportID : std::uint8_t { keyboard = 1, mouse = 2, absolutePointer = 3, consumer = 4 };

namespace HIDReportIDs {

// The peripheral creates one input characteristic per kind in this order.
inline constexpr std::array<HIDReportID, 4> allCases{HIDReportID::keyboard, HIDReportID::mouse,
                                                     HIDReportID::absolutePointer, HIDReportID::consumer};

// The longest payload of any kind.
inline constexpr std::size_t maxLength = 8;

constexpr std::uint8_t rawValue(HIDReportID id) { return static_cast<std::uint8_t>(id); }

constexpr std::size_t length(HIDReportID id) {
  switch (id) {
    case HIDReportID::keyboard: return 8;
    case HIDReportID::mouse: return 5;
    case HIDReportID::absolutePointer: return 5;
    case HIDReportID::consumer: return 2;
  }
  return 0;
}

constexpr std::optional<HIDReportID> fromRawValue(std::uint8_t raw) {
  for (auto id : allCases) {
    if (rawValue(id) == raw) return id;
  }
  return std::nullopt;
}

}  // namespace HIDReportIDs
}  // namespace vantel
