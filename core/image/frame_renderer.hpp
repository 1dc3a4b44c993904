#pragma once
// Turns a frame into what the rest of the system uses: an RGB picture (snapshots) and a small
// grey grid (calibration). Pure functions; callers hold the frame for as long as they render.

#include <cstdint>
#include <optional>

#include "core/image/frame.hpp"
#include "core/image/rgb_image.hpp"
#include "core/orientation/luma_grid.hpp"

namespace vantel::FrameRenderer {

// The whole frame at its own size. NV12 and I420 are read with the frame's own range and matrix.
RGBImage rgb(const Frame& frame);

// `width` columns; height = frame height x width / frame width, halves away from zero, at
// least 1. Each cell is the mean over the source pixels it covers (a box filter), 0 black to
// 255 white whatever the format (video-range luma is spread to full range). None for a
// width below 1 or an empty frame.
std::optional<LumaGrid> lumaGrid(const Frame& frame, std::int64_t width);

}  // namespace vantel::FrameRenderer
