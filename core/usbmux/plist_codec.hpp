#pragma once
// The boundary to libplist: our values to an XML property list, and any standard property
// list (XML or binary) back to our values.

#include <cstdint>
#include <span>
#include <string>

#include "core/usbmux/plist_value.hpp"
#include "core/usbmux/usbmux_error.hpp"

namespace vantel::PlistCodec {

// Lists nested deeper than this are refused rather than walked (a reply is at most 1 MiB).
inline constexpr int maximumDepth = 256;

// The UTF-8 text of `value` as an XML property list; fails with `propertyList`.
UsbmuxResult<std::string> xml(const PlistValue& value);

// Reads XML or binary property-list bytes; fails with `propertyList`.
UsbmuxResult<PlistValue> read(std::span<const std::uint8_t> bytes);

}  // namespace vantel::PlistCodec
