#include "tools/vantel-usb/device_choice.hpp"

namespace vantel::DeviceChoice {

std::variant<UsbmuxDevice, std::string> choose(const std::vector<UsbmuxDevice>& devices,
                                               const std::optional<std::string>& udid) {
  const UsbmuxDevice* chosen = nullptr;
  if (udid) {
    for (const auto& device : devices) {
      if (device.udid == *udid && (chosen == nullptr || (!chosen->isUSB() && device.isUSB()))) chosen = &device;
    }
    if (chosen == nullptr) return "Aucun appareil avec le numéro de série " + *udid + ".";
    return *chosen;
  }
  for (const auto& device : devices) {
    if (!device.isUSB()) continue;
    if (chosen != nullptr && chosen->udid != device.udid) {
      return std::string("Plusieurs iPhone branchés en USB : choisissez-en un avec --udid.");
    }
    chosen = &device;
  }
  if (chosen == nullptr) return std::string("Aucun iPhone branché en USB.");
  return *chosen;
}

}  // namespace vantel::DeviceChoice
