#include "core/orientation/luma_grid.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace vantel {
namespace {

bool sameSize(const LumaGrid& a, const LumaGrid& b) { return a.width == b.width && a.height == b.height; }

int absoluteDifference(std::uint8_t a, std::uint8_t b) { return std::abs(int{a} - int{b}); }

// Cells first..last (inclusive) of one axis around the normalized position, kept on the grid.
// Computed in double so that far-off or huge positions never overflow an integer.
struct Span {
  double first;
  double last;
};

Span window(double position, double radius, std::int64_t cells) {
  const double centre = position * static_cast<double>(cells);
  const double half = std::max(radius * static_cast<double>(cells), 1.0);
  return {std::max(std::floor(centre - half), 0.0),
          std::min(std::ceil(centre + half), static_cast<double>(cells - 1))};
}

// Summed-area table of |a - b|: (W + 1) × (H + 1), 0 on the first row and column.
class ChangeSums {
 public:
  ChangeSums(const LumaGrid& a, const LumaGrid& b) : stride_(static_cast<std::size_t>(a.width) + 1) {
    const auto w = static_cast<std::size_t>(a.width);
    const auto h = static_cast<std::size_t>(a.height);
    sums_.assign(stride_ * (h + 1), 0);
    for (std::size_t y = 0; y < h; ++y) {
      std::int64_t row = 0;
      const std::uint8_t* pa = a.pixels.data() + y * w;
      const std::uint8_t* pb = b.pixels.data() + y * w;
      const std::int64_t* above = sums_.data() + y * stride_;
      std::int64_t* out = sums_.data() + (y + 1) * stride_;
      for (std::size_t x = 0; x < w; ++x) {
        row += absoluteDifference(pa[x], pb[x]);
        out[x + 1] = above[x + 1] + row;
      }
    }
  }

  // Sum over rows top..bottom-1 and columns left..right-1.
  std::int64_t sum(std::int64_t left, std::int64_t top, std::int64_t right, std::int64_t bottom) const {
    return at(right, bottom) - at(right, top) - at(left, bottom) + at(left, top);
  }

 private:
  std::int64_t at(std::int64_t x, std::int64_t y) const {
    return sums_[static_cast<std::size_t>(y) * stride_ + static_cast<std::size_t>(x)];
  }

  std::size_t stride_;
  std::vector<std::int64_t> sums_;
};

// hypot(dx, dy) < radius, exactly; the squares settle all but the closest calls cheaply.
bool isWithin(double dx, double dy, double radius) {
  const double squared = dx * dx + dy * dy;
  const double limit = radius * radius;
  if (limit >= std::numeric_limits<double>::min()) {
    if (squared < limit * (1 - 1e-12)) return true;
    if (squared > limit * (1 + 1e-12)) return false;
  }
  return std::hypot(dx, dy) < radius;
}

}  // namespace

double LumaGrid::difference(const LumaGrid& other, CGPoint around, double radius) const {
  if (!sameSize(*this, other) || width < 1 || height < 1) return 0;
  if (!std::isfinite(around.x) || !std::isfinite(around.y) || !std::isfinite(radius)) return 0;
  const Span columns = window(around.x, radius, width);
  const Span rows = window(around.y, radius, height);
  if (columns.last < columns.first || rows.last < rows.first) return 0;

  const auto x0 = static_cast<std::int64_t>(columns.first);
  const auto x1 = static_cast<std::int64_t>(columns.last);
  const auto y0 = static_cast<std::int64_t>(rows.first);
  const auto y1 = static_cast<std::int64_t>(rows.last);
  std::int64_t total = 0;
  for (std::int64_t y = y0; y <= y1; ++y) {
    for (std::int64_t x = x0; x <= x1; ++x) {
      const auto cell = static_cast<std::size_t>(y * width + x);
      total += absoluteDifference(pixels[cell], other.pixels[cell]);
    }
  }
  return static_cast<double>(total) / static_cast<double>((x1 - x0 + 1) * (y1 - y0 + 1));
}

std::optional<LumaGrid::Peak> LumaGrid::peakChange(const LumaGrid& other, double radius, CGPoint excluding,
                                                   double exclude) const {
  if (width < 2 || height < 2 || !sameSize(*this, other)) return std::nullopt;

  // Half size of the square window in cells, from the width alone; halves away from zero.
  const double halfCells = std::round(radius * static_cast<double>(width));
  if (halfCells >= static_cast<double>(height)) return std::nullopt;
  const std::int64_t d = halfCells >= 2 ? static_cast<std::int64_t>(halfCells) : 1;
  if (d >= height - d) return std::nullopt;

  const ChangeSums sums(*this, other);
  const auto w = static_cast<double>(width);
  const auto h = static_cast<double>(height);
  std::optional<std::int64_t> bestSum;
  CGPoint bestPoint;
  for (std::int64_t k = d; k < height - d; ++k) {
    const double y = static_cast<double>(k) / h;
    // Only rows that pass through the excluded circle need the distance per centre.
    const bool nearRow = exclude > 0 && !(std::abs(y - excluding.y) >= exclude);
    for (std::int64_t i = d; i < width - d; ++i) {
      const double x = static_cast<double>(i) / w;
      if (nearRow && isWithin(x - excluding.x, y - excluding.y, exclude)) continue;
      const std::int64_t sum = sums.sum(i - d, k - d, i + d, k + d);
      if (!bestSum || sum > *bestSum) {
        bestSum = sum;
        bestPoint = {x, y};
      }
    }
  }
  if (!bestSum) return std::nullopt;
  return Peak{bestPoint, static_cast<double>(*bestSum) / static_cast<double>(4 * d * d)};
}

}  // namespace vantel
