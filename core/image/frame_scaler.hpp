#pragma once
// Draws a frame at the size it is shown, for the screen view: each output pixel is the mean of
// up to 4 x 4 samples spread over the source pixels it covers, converted to 32-bit premultiplied
// ARGB (0xAARRGGBB, the layout Qt calls ARGB32_Premultiplied), with the corners rounded off
// (antialiased). Scaling before the renderer sees the picture keeps the per-frame work at the
// shown size rather than the phone's, on every renderer.

#include <cstdint>

#include "core/image/frame.hpp"

namespace vantel::FrameScaler {

struct Target {
  std::uint32_t* pixels = nullptr;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int64_t pixelsPerRow = 0;
  double cornerRadius = 0;  // output pixels
};

// The whole frame is stretched over the target; the caller gives a target of the frame's aspect.
void draw(const Frame& frame, const Target& target);

}  // namespace vantel::FrameScaler
