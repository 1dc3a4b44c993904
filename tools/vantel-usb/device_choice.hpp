#pragma once
// Which device `vantel-usb forward` talks to: the one with the given serial number (its USB
// entry when the daemon lists it twice), or else the only one attached by USB.

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/usbmux/usbmux_device.hpp"

namespace vantel::DeviceChoice {

// The device, or the French line that says why there is none.
std::variant<UsbmuxDevice, std::string> choose(const std::vector<UsbmuxDevice>& devices,
                                               const std::optional<std::string>& udid);

}  // namespace vantel::DeviceChoice
