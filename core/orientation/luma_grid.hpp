#pragma once
// A small grey-level copy of a video frame, row 0 at the top.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <vector>

#include "core/geometry/geometry.hpp"

namespace vantel {

struct LumaGrid {
  LumaGrid(std::int64_t w, std::int64_t h, std::vector<std::uint8_t> p) : width(w), height(h), pixels(std::move(p)) {
    // Checked, so that a size whose product wraps around cannot pass for a small buffer.
    std::uint64_t cells = 0;
    if (width < 0 || height < 0 ||
        __builtin_mul_overflow(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height), &cells) ||
        cells != pixels.size()) {
      std::fprintf(stderr, "LumaGrid: %lld x %lld does not match %zu bytes\n", static_cast<long long>(width),
                   static_cast<long long>(height), pixels.size());
      std::abort();
    }
  }

  std::int64_t width;
  std::int64_t height;
  std::vector<std::uint8_t> pixels;

  bool operator==(const LumaGrid&) const = default;

  // Where this grid differs most from another, and by how much (mean grey level 0...255).
  struct Peak {
    CGPoint point;  // normalized
    double change = 0;
    bool operator==(const Peak&) const = default;
  };

  // Mean absolute grey-level difference from `other` in a window around the normalized point
  // `around`; `radius` is a fraction of each dimension (at least one cell). 0 when the grids
  // differ in size or are empty.
  double difference(const LumaGrid& other, CGPoint around, double radius) const;

  // The square window of half size `radius` × width (in cells) with the greatest mean change
  // from `other`, among centres at least `exclude` (normalized) away from `excluding`; the
  // first in row order wins a tie. None for grids of different sizes, below 2 × 2, or too
  // small for the window.
  std::optional<Peak> peakChange(const LumaGrid& other, double radius, CGPoint excluding,
                                 double exclude) const;
};

}  // namespace vantel
