#pragma once
// The ordered list of iOS screen-capture devices present, kept up to date from the
// platform's connect and disconnect notifications and, for the first 15 seconds after start
// (while freshly allowed devices are still appearing), from a once-a-second refresh.
// Lives on the main executor: start, refresh and every notification run there.

#include <memory>
#include <vector>

#include "capture/capture_device_info.hpp"
#include "capture/capture_platform.hpp"
#include "core/runtime/executor.hpp"
#include "core/runtime/observable.hpp"

namespace vantel {

class DeviceDiscovery : public std::enable_shared_from_this<DeviceDiscovery> {
 public:
  static constexpr double warmupInterval = 1.0;
  static constexpr int warmupTicks = 15;

  static std::shared_ptr<DeviceDiscovery> create(std::shared_ptr<CapturePlatform> platform, Executor& main);
  ~DeviceDiscovery();
  DeviceDiscovery(const DeviceDiscovery&) = delete;
  DeviceDiscovery& operator=(const DeviceDiscovery&) = delete;

  // Empty until start; published only when the list really changes.
  Observable<std::vector<CaptureDeviceInfo>>& devices() { return devices_; }

  // Call once.
  void start();
  void refresh();

  // Which external devices are iPhones: an "iOS Device" model, or muxed media made by Apple.
  static bool isIOSDevice(const ExternalCaptureDevice& device);

 private:
  DeviceDiscovery(std::shared_ptr<CapturePlatform> platform, Executor& main);
  void scheduleWarmupTick(int tick);

  std::shared_ptr<CapturePlatform> platform_;
  Executor& main_;
  Observable<std::vector<CaptureDeviceInfo>> devices_;
  std::vector<Subscription> observers_;
  TimerHandle warmupTimer_;
};

}  // namespace vantel
