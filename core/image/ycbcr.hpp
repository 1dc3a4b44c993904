#pragma once
// Y'CbCr to R'G'B' in 16.16 fixed point, from the matrix's red and blue weights and the range:
// shared by the full-size picture and the view's scaled one.

#include <algorithm>
#include <cstdint>

#include "core/image/frame.hpp"

namespace vantel::YCbCr {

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

inline Coefficients coefficients(FrameColor color) {
  static constexpr Coefficients bt601Video = coefficients(0.299, 0.114, true);
  static constexpr Coefficients bt601Full = coefficients(0.299, 0.114, false);
  static constexpr Coefficients bt709Video = coefficients(0.2126, 0.0722, true);
  static constexpr Coefficients bt709Full = coefficients(0.2126, 0.0722, false);
  const bool video = color.range == ColorRange::video;
  if (color.matrix == ColorMatrix::bt601) return video ? bt601Video : bt601Full;
  return video ? bt709Video : bt709Full;
}

inline std::uint8_t clampByte(int value) { return static_cast<std::uint8_t>(std::clamp(value, 0, 255)); }

struct RGB {
  std::uint8_t red, green, blue;
};

// `cb` and `cr` as stored, around 128.
inline RGB toRGB(const Coefficients& k, int luma, int cb, int cr) {
  constexpr int half = 1 << 15;
  const int c = k.luma * (luma - k.black) + half;
  cb -= 128;
  cr -= 128;
  return {clampByte((c + k.redCr * cr) >> 16), clampByte((c - k.greenCb * cb - k.greenCr * cr) >> 16),
          clampByte((c + k.blueCb * cb) >> 16)};
}

}  // namespace vantel::YCbCr
