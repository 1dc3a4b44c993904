#pragma once
// Phones attached by USB only show up as capture devices once the system allows
// screen-capture devices; this asks for that, once, at start.

#include "capture/capture_platform.hpp"

namespace vantel::ScreenCaptureDevices {

// Logs the outcome; never fails towards the caller (discovery goes on either way).
void enable(CapturePlatform& platform);

}  // namespace vantel::ScreenCaptureDevices
