#include "capture/device_discovery.hpp"

#include "capture/screen_capture_devices.hpp"
#include "core/runtime/log.hpp"

namespace vantel {

std::shared_ptr<DeviceDiscovery> DeviceDiscovery::create(std::shared_ptr<CapturePlatform> platform, Executor& main) {
  return std::shared_ptr<DeviceDiscovery>(new DeviceDiscovery(std::move(platform), main));
}

DeviceDiscovery::DeviceDiscovery(std::shared_ptr<CapturePlatform> platform, Executor& main)
    : platform_(std::move(platform)), main_(main) {}

DeviceDiscovery::~DeviceDiscovery() { warmupTimer_.cancel(); }

bool DeviceDiscovery::isIOSDevice(const ExternalCaptureDevice& device) {
  return device.modelID == "iOS Device" ||
         (device.hasMediaType(MediaType::muxed) && device.manufacturer == "Apple Inc.");
}

void DeviceDiscovery::start() {
  ScreenCaptureDevices::enable(*platform_);
  refresh();
  const std::weak_ptr<DeviceDiscovery> weak = weak_from_this();
  auto refreshLater = [weak, &main = main_] { main.post(weakJob(weak, [](DeviceDiscovery& self) { self.refresh(); })); };
  observers_.push_back(platform_->observeDeviceConnected(main_, refreshLater));
  observers_.push_back(platform_->observeDeviceDisconnected(main_, refreshLater));
  scheduleWarmupTick(1);
}

// Ticks are chained rather than repeated so that each one holds the discovery weakly and
// the chain ends by itself after the last tick or with the object.
void DeviceDiscovery::scheduleWarmupTick(int tick) {
  warmupTimer_ = main_.postAfter(warmupInterval, weakJob(weak_from_this(), [tick](DeviceDiscovery& self) {
                                   self.refresh();
                                   if (tick < warmupTicks) self.scheduleWarmupTick(tick + 1);
                                 }));
}

void DeviceDiscovery::refresh() {
  std::vector<CaptureDeviceInfo> found;
  for (const auto& device : platform_->externalDevices()) {
    if (isIOSDevice(device)) found.push_back({device.uniqueID, device.localizedName});
  }
  if (found == devices_.get()) return;
  Log::capture().info("iOS capture devices: {}", found.size());
  devices_.set(std::move(found));
}

}  // namespace vantel
