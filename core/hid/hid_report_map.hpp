#pragma once
// The HID report descriptor (report map) that announces our four report kinds to the phone.

#include <cstdint>
#include <vector>

namespace vantel::HIDReportMap {

// Logical maximum of both absolute-pointer axes.
inline constexpr std::int32_t absoluteMax = 32767;

// Keyboard, mouse, absolute pointer and consumer collections, in that order; built once.
const std::vector<std::uint8_t>& descriptor();

}  // namespace vantel::HIDReportMap
