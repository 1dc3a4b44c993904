#pragma once
// The capture platform the application runs on: GStreamer for real devices. The settings
// must outlive it (the chosen video source is read from them at each listing).

#include <memory>

#include "app/app_settings.hpp"
#include "capture/capture_platform.hpp"

namespace vantel::CapturePlatforms {

std::shared_ptr<CapturePlatform> real(const AppSettings& settings);

}  // namespace vantel::CapturePlatforms
