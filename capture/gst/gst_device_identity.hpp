#pragma once
// What identifies a capture device across replugs and restarts, from the properties a
// device provider gives it (udev's for V4L2 devices).

#include <map>
#include <string>
#include <vector>

namespace vantel::GstDeviceIdentity {

using Properties = std::map<std::string, std::string>;

// The serial (vendor, model and serial number) when the device has one; else its place on
// the bus; else its node; else its name. Two present devices with the same key are told
// apart by their place on the bus (or node).
std::vector<std::string> uniqueIDs(const std::vector<Properties>& devices, const std::vector<std::string>& names);

// Whether two devices are parts of the same USB device: the same serial, or the same place
// on the bus up to the interface.
bool sameHardware(const Properties& a, const Properties& b);

}  // namespace vantel::GstDeviceIdentity
