#pragma once
// Checks on what the user typed (team ID, project path) and on what reaches the build tool's
// command line, and the rule that pairs a capture device with a usbmux device.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/usbmux/usbmux_device.hpp"

namespace vantel::Validation {

// Ten upper-case letters or digits: ^[A-Z0-9]{10}$ over the whole text.
bool isValidTeamID(std::string_view text);
// ^[0-9A-Fa-f-]{24,40}$ over the whole text.
bool isValidUDID(std::string_view text);
// The last path component is exactly "WebDriverAgent.xcodeproj" (a trailing slash allowed)
// and the path names an existing directory.
bool isValidWDAProject(std::string_view path);

// Lower case, every "-" removed.
std::string normalizedID(std::string_view text);

// The USB device whose serial number is the capture ID or inside it; else the only USB
// device, if there is exactly one.
std::optional<UsbmuxDevice> match(std::string_view captureID, const std::vector<UsbmuxDevice>& devices);

}  // namespace vantel::Validation
