#include <algorithm>

#include "core/image/frame_renderer.hpp"

namespace vantel::FrameRenderer {
namespace {

std::uint8_t clampByte(int value) { return static_cast<std::uint8_t>(std::clamp(value, 0, 255)); }

void fromBGRA(const Frame& frame, std::uint8_t* out) {
  const auto& plane = frame.plane(0);
  for (std::int32_t y = 0; y < frame.height(); ++y) {
    const std::uint8_t* in = plane.row(y);
    for (std::int32_t x = 0; x < frame.width(); ++x, in += 4, out += 3) {
      out[0] = in[2];
      out[1] = in[1];
      out[2] = in[0];
    }
  }
}

// BT.709 video range in 8.8 fixed point: Y' spans 16..235, Cb/Cr 16..240 around 128.
void fromNV12(const Frame& frame, std::uint8_t* out) {
  const auto& luma = frame.plane(0);
  const auto& chroma = frame.plane(1);
  for (std::int32_t y = 0; y < frame.height(); ++y) {
    const std::uint8_t* lumaRow = luma.row(y);
    const std::uint8_t* chromaRow = chroma.row(y / 2);
    for (std::int32_t x = 0; x < frame.width(); ++x, out += 3) {
      const int c = 298 * (lumaRow[x] - 16) + 128;
      const int cb = chromaRow[x / 2 * 2] - 128;
      const int cr = chromaRow[x / 2 * 2 + 1] - 128;
      out[0] = clampByte((c + 459 * cr) >> 8);
      out[1] = clampByte((c - 55 * cb - 136 * cr) >> 8);
      out[2] = clampByte((c + 541 * cb) >> 8);
    }
  }
}

}  // namespace

RGBImage rgb(const Frame& frame) {
  RGBImage image{frame.width(), frame.height(), {}};
  image.pixels.resize(static_cast<std::size_t>(frame.width()) * static_cast<std::size_t>(frame.height()) * 3);
  if (image.pixels.empty()) return image;
  switch (frame.format()) {
    case PixelFormat::bgra:
      fromBGRA(frame, image.pixels.data());
      break;
    case PixelFormat::nv12:
      fromNV12(frame, image.pixels.data());
      break;
  }
  return image;
}

}  // namespace vantel::FrameRenderer
