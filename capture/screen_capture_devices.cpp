#include "capture/screen_capture_devices.hpp"

#include "core/runtime/log.hpp"

namespace vantel::ScreenCaptureDevices {

void enable(CapturePlatform& platform) {
  const std::int32_t status = platform.allowScreenCaptureDevices();
  if (status == 0) {
    Log::capture().info("Screen capture devices enabled");
  } else {
    Log::capture().error("Enabling screen capture devices failed: {}", status);
  }
}

}  // namespace vantel::ScreenCaptureDevices
