#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/orientation/luma_grid.hpp"

namespace vantel {
namespace {

using Peak = LumaGrid::Peak;

LumaGrid filled(std::int64_t width, std::int64_t height, std::uint8_t value) {
  return LumaGrid(width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width * height), value));
}

LumaGrid withCell(LumaGrid grid, std::int64_t x, std::int64_t y, std::uint8_t value) {
  grid.pixels[static_cast<std::size_t>(y * grid.width + x)] = value;
  return grid;
}

const CGPoint centre{0.5, 0.5};

TEST(LumaGridDeathTest, ABufferThatDoesNotMatchTheSizeStopsTheProgram) {
  EXPECT_DEATH(LumaGrid(3, 2, std::vector<std::uint8_t>(5)), "3 x 2 does not match 5 bytes");
  // 2^32 × 2^32 wraps to 0 in 64 bits: no grid that size is an empty one.
  EXPECT_DEATH(LumaGrid(std::int64_t{1} << 32, std::int64_t{1} << 32, {}), "4294967296 x 4294967296 does not match 0 bytes");
}

TEST(LumaGrid, DifferenceIsTheMeanOverAWindowKeptOnTheGrid) {
  const LumaGrid black = filled(100, 200, 0);
  struct Case {
    const char* name;
    LumaGrid other;
    CGPoint around;
    double radius;
    double expected;
  };
  const Case cases[] = {
      {"equal grids", black, centre, 0.035, 0},
      {"black and white anywhere", filled(100, 200, 255), {0.02, 0.97}, 0.035, 255},
      {"different widths", filled(101, 200, 255), centre, 0.035, 0},
      // Columns 46...54 (50 ± 3.5, floored and ceiled) and rows 93...107 (100 ± 7).
      {"one cell in the window", withCell(black, 50, 100, 135), centre, 0.035, 135.0 / (9 * 15)},
      {"radius below a cell becomes one cell", withCell(black, 50, 100, 90), centre, 0.001, 90.0 / 9},
      {"window at the corner is cut", withCell(black, 0, 0, 64), {0, 0}, 0.01, 64.0 / 6},  // 2 × 3 cells
      {"window entirely off the grid", filled(100, 200, 255), {3, 3}, 0.035, 0},
      {"non-finite point", filled(100, 200, 255), {NAN, 0.5}, 0.035, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_DOUBLE_EQ(black.difference(c.other, c.around, c.radius), c.expected);
  }
  EXPECT_EQ(LumaGrid(0, 0, {}).difference(LumaGrid(0, 0, {}), centre, 0.5), 0);
}

// A single changed cell at (x, y): every window holding it has the same mean, so the first
// in row order wins, the one whose top-left cell it is (or the first centre, near the
// border). That pins the window's cells (k - D ... k + D - 1) and its half size D.
TEST(LumaGrid, PeakChangeFindsTheFirstStrongestWindowWithTheWidthBasedHalfSize) {
  struct Case {
    const char* name;
    std::int64_t width, height, cellX, cellY;
    std::int64_t d;
    std::optional<CGPoint> expected;
  };
  const Case cases[] = {
      {"3.5 cells round away from zero to 4", 100, 200, 20, 30, 4, CGPoint{17 / 100.0, 27 / 200.0}},
      {"0.7 cells become 1", 20, 40, 3, 5, 1, CGPoint{3 / 20.0, 5 / 40.0}},
      {"1.47 cells round to 1", 42, 40, 3, 5, 1, CGPoint{3 / 42.0, 5 / 40.0}},
      {"2.03 cells round to 2", 58, 40, 3, 5, 2, CGPoint{2 / 58.0, 4 / 40.0}},
      {"too few rows for the window", 100, 8, 2, 2, 4, std::nullopt},
      {"2 x 2 leaves no centre", 2, 2, 0, 0, 1, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const LumaGrid base = filled(c.width, c.height, 10);
    const auto peak = withCell(base, c.cellX, c.cellY, 255).peakChange(base, 0.035, centre, 0.14);
    ASSERT_EQ(peak.has_value(), c.expected.has_value());
    if (!peak) continue;
    EXPECT_EQ(peak->point, *c.expected);
    EXPECT_DOUBLE_EQ(peak->change, 245.0 / static_cast<double>(4 * c.d * c.d));
  }
}

TEST(LumaGrid, PeakChangeBreaksTiesInScanOrderAndSkipsTheExcludedCircle) {
  const LumaGrid base = filled(40, 40, 0);
  // Two equal changes: the upper one wins though it lies further right.
  const LumaGrid two = withCell(withCell(base, 5, 30, 200), 30, 10, 200);
  EXPECT_EQ(two.peakChange(base, 0.035, centre, 0.14), (Peak{{30 / 40.0, 10 / 40.0}, 50}));

  // A bigger change inside the excluded circle is ignored.
  const LumaGrid excluded = withCell(withCell(base, 20, 20, 255), 5, 30, 100);
  EXPECT_EQ(excluded.peakChange(base, 0.035, centre, 0.14), (Peak{{5 / 40.0, 30 / 40.0}, 25}));
  EXPECT_EQ(excluded.peakChange(base, 0.035, centre, 0), (Peak{{20 / 40.0, 20 / 40.0}, 255.0 / 4}));

  // Identical grids: change 0 at the first centre outside the circle.
  EXPECT_EQ(base.peakChange(base, 0.035, {1 / 40.0, 1 / 40.0}, 0.01), (Peak{{2 / 40.0, 1 / 40.0}, 0}));
  // A circle covering every centre leaves none.
  EXPECT_EQ(two.peakChange(base, 0.035, centre, 1), std::nullopt);
}

// Every window summed cell by cell, scanning centres in row order.
std::optional<Peak> peakByHand(const LumaGrid& a, const LumaGrid& b, std::int64_t d, CGPoint excluding, double exclude) {
  std::optional<Peak> best;
  std::int64_t bestSum = -1;
  for (std::int64_t k = d; k < a.height - d; ++k) {
    for (std::int64_t i = d; i < a.width - d; ++i) {
      const CGPoint point{static_cast<double>(i) / static_cast<double>(a.width),
                          static_cast<double>(k) / static_cast<double>(a.height)};
      if (std::hypot(point.x - excluding.x, point.y - excluding.y) < exclude) continue;
      std::int64_t sum = 0;
      for (std::int64_t y = k - d; y < k + d; ++y) {
        for (std::int64_t x = i - d; x < i + d; ++x) {
          const auto cell = static_cast<std::size_t>(y * a.width + x);
          sum += std::abs(int{a.pixels[cell]} - int{b.pixels[cell]});
        }
      }
      if (sum > bestSum) {
        bestSum = sum;
        best = Peak{point, static_cast<double>(sum) / static_cast<double>(4 * d * d)};
      }
    }
  }
  return best;
}

TEST(LumaGrid, PeakChangeAgreesWithWindowsSummedByHand) {
  struct Case {
    std::int64_t width, height;
    double radius;
    std::int64_t d;
  };
  // Half sizes that fit 16-bit sums, need 32 bits, and an odd shape.
  const Case cases[] = {{160, 346, 0.035, 6}, {60, 50, 0.25, 15}, {37, 23, 0.1, 4}, {9, 30, 0.2, 2}};
  std::uint32_t seed = 7;
  const auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<std::uint8_t>(seed >> 24);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    std::vector<std::uint8_t> first(static_cast<std::size_t>(c.width * c.height));
    std::vector<std::uint8_t> second(first.size());
    for (auto& cell : first) cell = next();
    for (auto& cell : second) cell = next();
    const LumaGrid a(c.width, c.height, first), b(c.width, c.height, second);
    // Saturated: every window at the 255 limit, so the first centre wins.
    const LumaGrid black = filled(c.width, c.height, 0), white = filled(c.width, c.height, 255);
    for (double exclude : {0.0, 0.14}) {
      EXPECT_EQ(a.peakChange(b, c.radius, centre, exclude), peakByHand(a, b, c.d, centre, exclude)) << exclude;
      EXPECT_EQ(white.peakChange(black, c.radius, centre, exclude), peakByHand(white, black, c.d, centre, exclude));
    }
  }
}

TEST(LumaGrid, PeakChangeRefusesMismatchedTinyGridsAndBrokenRadii) {
  const LumaGrid base = filled(40, 40, 0);
  EXPECT_EQ(filled(41, 40, 9).peakChange(base, 0.035, centre, 0.14), std::nullopt);
  EXPECT_EQ(filled(1, 5, 9).peakChange(filled(1, 5, 0), 0.035, centre, 0.14), std::nullopt);
  EXPECT_EQ(filled(40, 40, 9).peakChange(base, INFINITY, centre, 0.14), std::nullopt);
  EXPECT_EQ(filled(40, 40, 9).peakChange(base, 1e300, centre, 0.14), std::nullopt);
  // A radius that names no size falls back to the smallest window.
  EXPECT_EQ(filled(40, 40, 9).peakChange(base, NAN, centre, 0.14), (Peak{{1 / 40.0, 1 / 40.0}, 9}));
}

}  // namespace
}  // namespace vantel
