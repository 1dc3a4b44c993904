#pragma once
// A device the USB multiplexer daemon knows.

#include <cstdint>
#include <string>

namespace vantel {

struct UsbmuxDevice {
  std::int64_t deviceID = 0;
  std::string udid;
  std::string connectionType;

  bool isUSB() const { return connectionType == "USB"; }
  bool operator==(const UsbmuxDevice&) const = default;
};

}  // namespace vantel
