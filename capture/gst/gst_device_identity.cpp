#include "capture/gst/gst_device_identity.hpp"

namespace vantel::GstDeviceIdentity {
namespace {

std::string value(const Properties& properties, const char* key) {
  const auto found = properties.find(key);
  return found == properties.end() ? std::string() : found->second;
}

std::string place(const Properties& properties) {
  const std::string bus = value(properties, "device.bus_path");
  return bus.empty() ? value(properties, "device.path") : bus;
}

// "pci-0000:00:14.0-usb-0:2:1.0" is interface 1.0 of the device on port 2; its other
// interfaces share everything before the last colon.
std::string usbDevicePlace(const Properties& properties) {
  const std::string bus = value(properties, "device.bus_path");
  if (bus.find("-usb-") == std::string::npos) return bus;
  const auto colon = bus.rfind(':');
  return colon == std::string::npos ? bus : bus.substr(0, colon);
}

}  // namespace

std::vector<std::string> uniqueIDs(const std::vector<Properties>& devices, const std::vector<std::string>& names) {
  std::vector<std::string> keys;
  for (std::size_t i = 0; i < devices.size(); ++i) {
    const std::string serial = value(devices[i], "device.serial");
    const std::string where = place(devices[i]);
    keys.push_back(!serial.empty() ? "serial:" + serial
                   : !where.empty() ? "place:" + where
                                    : "name:" + (i < names.size() ? names[i] : std::string()));
  }
  std::vector<std::string> ids = keys;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    for (std::size_t j = 0; j < keys.size(); ++j) {
      if (i != j && keys[i] == keys[j]) {
        ids[i] = keys[i] + "@" + place(devices[i]);
        break;
      }
    }
  }
  return ids;
}

bool sameHardware(const Properties& a, const Properties& b) {
  const std::string serial = value(a, "device.serial");
  if (!serial.empty() && serial == value(b, "device.serial")) return true;
  const std::string where = usbDevicePlace(a);
  return !where.empty() && where == usbDevicePlace(b);
}

}  // namespace vantel::GstDeviceIdentity
