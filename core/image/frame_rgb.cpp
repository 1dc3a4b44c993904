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

// Y'CbCr to R'G'B' in 16.16 fixed point, from the matrix's red and blue weights and the range.
struct Coefficients {
  int black, luma, redCr, greenCb, greenCr, blueCb;
};

constexpr int fixed(double value) { return static_cast<int>(value * 65536 + (value < 0 ? -0.5 : 0.5)); }

constexpr Coefficients coefficients(double kr, double kb, bool videoRange) {
  const double kg = 1 - kr - kb;
  const double lumaScale = videoRange ? 255.0 / 219 : 1.0;
  const double chromaScale = videoRange ? 255.0 / 224 : 1.0;
  return {videoRange ? 16 : 0,
          fixed(lumaScale),
          fixed(chromaScale * 2 * (1 - kr)),
          fixed(chromaScale * 2 * (1 - kb) * kb / kg),
          fixed(chromaScale * 2 * (1 - kr) * kr / kg),
          fixed(chromaScale * 2 * (1 - kb))};
}

Coefficients coefficients(FrameColor color) {
  static constexpr Coefficients bt601Video = coefficients(0.299, 0.114, true);
  static constexpr Coefficients bt601Full = coefficients(0.299, 0.114, false);
  static constexpr Coefficients bt709Video = coefficients(0.2126, 0.0722, true);
  static constexpr Coefficients bt709Full = coefficients(0.2126, 0.0722, false);
  const bool video = color.range == ColorRange::video;
  if (color.matrix == ColorMatrix::bt601) return video ? bt601Video : bt601Full;
  return video ? bt709Video : bt709Full;
}

// NV12 reads its chroma pairs from plane 1 with a step of 2; I420 from planes 1 and 2 with a
// step of 1.
void fromYCbCr(const Frame& frame, std::uint8_t* out) {
  const Coefficients k = coefficients(frame.color());
  const bool interleaved = frame.format() == PixelFormat::nv12;
  const auto& luma = frame.plane(0);
  const auto& cbPlane = frame.plane(1);
  const auto& crPlane = frame.plane(interleaved ? 1 : 2);
  const std::int32_t step = interleaved ? 2 : 1;
  const std::int32_t crOffset = interleaved ? 1 : 0;
  constexpr int half = 1 << 15;
  for (std::int32_t y = 0; y < frame.height(); ++y) {
    const std::uint8_t* lumaRow = luma.row(y);
    const std::uint8_t* cbRow = cbPlane.row(y / 2);
    const std::uint8_t* crRow = crPlane.row(y / 2) + crOffset;
    for (std::int32_t x = 0; x < frame.width(); ++x, out += 3) {
      const int c = k.luma * (lumaRow[x] - k.black) + half;
      const int cb = cbRow[x / 2 * step] - 128;
      const int cr = crRow[x / 2 * step] - 128;
      out[0] = clampByte((c + k.redCr * cr) >> 16);
      out[1] = clampByte((c - k.greenCb * cb - k.greenCr * cr) >> 16);
      out[2] = clampByte((c + k.blueCb * cb) >> 16);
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
    case PixelFormat::i420:
      fromYCbCr(frame, image.pixels.data());
      break;
  }
  return image;
}

}  // namespace vantel::FrameRenderer
