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

// Sums of `width` consecutive entries: out[j] = values[j] + ... + values[j + width - 1] for
// j <= n - width. By doubling, so a few passes of plain vector adds whatever the width.
// `values` is overwritten.
template <typename Sum>
void runSums(Sum* values, std::size_t n, std::size_t width, Sum* out) {
  std::size_t power = 1;  // values[j] holds the sum of `power` entries from j, for j <= n - power
  std::size_t summed = 0;  // out[j] holds the sum of `summed` entries from j
  for (std::size_t remaining = width;;) {
    if (remaining & 1) {
      if (summed == 0) {
        std::copy(values, values + (n - power + 1), out);
      } else {
        const Sum* next = values + summed;
        for (std::size_t j = 0; j + summed + power <= n; ++j) out[j] += next[j];
      }
      summed += power;
    }
    remaining >>= 1;
    if (remaining == 0) return;
    // Reads only entries further on, which this pass has not written yet.
    for (std::size_t j = 0; j + 2 * power <= n; ++j) values[j] += values[j + power];
    power *= 2;
  }
}

// The window with the greatest sum of |a - b| among centres (i, k), d <= i < W - d and
// d <= k < H - d, covering columns i - d ... i + d - 1 and rows k - d ... k + d - 1; the first
// in row order on a tie. One pass down the grid: each row's run sums across 2d columns are
// added to the windows once and taken off 2d rows later (kept meanwhile in a ring of 2d rows).
// Every inner loop is a plain vector add or maximum. `Sum` holds a window's sum; an unsigned
// `Sum` may wrap in between.
template <typename Sum, typename Skip>
std::optional<std::pair<Sum, std::pair<std::int64_t, std::int64_t>>> strongestWindow(const LumaGrid& a,
                                                                                     const LumaGrid& b,
                                                                                     std::int64_t d, Skip skip) {
  const auto w = static_cast<std::size_t>(a.width);
  const auto half = static_cast<std::size_t>(d);
  const std::size_t side = 2 * half;
  if (side >= w) return std::nullopt;  // no centre fits across
  const std::size_t centres = w - side;  // window j is centred on column j + d
  std::vector<Sum> change(w);
  std::vector<Sum> runs(w);
  std::vector<Sum> ring(side * centres, 0);
  std::vector<Sum> windows(centres, 0);
  // Row y's run sums into `runs`.
  const auto rowRuns = [&](std::int64_t y) {
    const std::uint8_t* pa = a.pixels.data() + static_cast<std::size_t>(y) * w;
    const std::uint8_t* pb = b.pixels.data() + static_cast<std::size_t>(y) * w;
    for (std::size_t x = 0; x < w; ++x) change[x] = static_cast<Sum>(absoluteDifference(pa[x], pb[x]));
    runSums(change.data(), w, side, runs.data());
  };
  // Adds row y to the windows and takes off the row `side` above it, whose slot y takes over.
  const auto enter = [&](std::int64_t y) {
    rowRuns(y);
    Sum* old = ring.data() + (static_cast<std::size_t>(y) % side) * centres;
    Sum* sums = windows.data();
    const Sum* fresh = runs.data();
    for (std::size_t j = 0; j < centres; ++j) {
      sums[j] = static_cast<Sum>(sums[j] + fresh[j] - old[j]);
      old[j] = fresh[j];
    }
  };
  for (std::int64_t y = 0; y + 1 < 2 * d; ++y) enter(y);

  std::optional<std::pair<Sum, std::pair<std::int64_t, std::int64_t>>> best;
  const Sum* sums = windows.data();
  const auto centre = [&](std::size_t j) { return static_cast<std::int64_t>(j + half); };
  for (std::int64_t k = d; k < a.height - d; ++k) {
    enter(k + d - 1);
    if (skip.nearRow(k)) {
      for (std::size_t j = 0; j < centres; ++j) {
        if ((!best || sums[j] > best->first) && !skip(centre(j), k)) best = {sums[j], {centre(j), k}};
      }
      continue;
    }
    Sum rowMax = sums[0];
    for (std::size_t j = 1; j < centres; ++j) rowMax = std::max(rowMax, sums[j]);
    if (best && rowMax <= best->first) continue;
    const auto first = static_cast<std::size_t>(std::find(sums, sums + centres, rowMax) - sums);
    best = {rowMax, {centre(first), k}};
  }
  return best;
}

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

  const auto w = static_cast<double>(width);
  const auto h = static_cast<double>(height);
  // Only rows that pass through the excluded circle need the distance per centre.
  struct Skip {
    double w, h;
    CGPoint excluding;
    double exclude;
    bool nearRow(std::int64_t k) const {
      return exclude > 0 && !(std::abs(static_cast<double>(k) / h - excluding.y) >= exclude);
    }
    bool operator()(std::int64_t i, std::int64_t k) const {
      return isWithin(static_cast<double>(i) / w - excluding.x, static_cast<double>(k) / h - excluding.y, exclude);
    }
  };
  const Skip skip{w, h, excluding, exclude};
  std::optional<std::pair<std::int64_t, std::pair<std::int64_t, std::int64_t>>> best;
  const auto widen = [&best](const auto& found) {
    if (found) best = {static_cast<std::int64_t>(found->first), found->second};
  };
  // The narrowest sums that hold a whole window (2d × 2d cells of up to 255) vectorise the
  // widest. 16 bits serve the calibration's windows; running totals wrap but every window's
  // own sum fits, so the differences come out exact.
  if (255 * 4 * d * d <= 0xFFFF) {
    widen(strongestWindow<std::uint16_t>(*this, other, d, skip));
  } else if (static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) <= 8'000'000) {
    widen(strongestWindow<std::int32_t>(*this, other, d, skip));
  } else {
    widen(strongestWindow<std::int64_t>(*this, other, d, skip));
  }
  if (!best) return std::nullopt;
  const auto [i, k] = best->second;
  return Peak{{static_cast<double>(i) / w, static_cast<double>(k) / h},
              static_cast<double>(best->first) / static_cast<double>(4 * d * d)};
}

}  // namespace vantel
