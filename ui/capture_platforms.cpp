#include "ui/capture_platforms.hpp"

#include "capture/gst/gst_capture_platform.hpp"

namespace vantel::CapturePlatforms {

std::shared_ptr<CapturePlatform> real(const AppSettings& settings) {
  return std::make_shared<GstCapturePlatform>(GstCapturePlatformOptions{[&settings] { return settings.videoSource(); }});
}

}  // namespace vantel::CapturePlatforms
