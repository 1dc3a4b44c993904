/*
 * Checks OrientationCalibrator against synthetic luma grids. A textured still picture is the base,
 * and each probe frame is that picture with a bright pointer where an orientation would show one
 * of the two probes. peaks finds the strongest change per frame against the base. decide matches
 * those peaks to where each candidate orientation predicts the probes and returns the one that
 * fits. It returns nothing when evidence is missing, faint, contradictory or of the wrong shape,
 * and it returns a lone candidate without frames.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/orientation/orientation_calibrator.hpp"

namespace vantel {
namespace {

namespace Calibrator = OrientationCalibrator;
using Orientation = PanelOrientation;

// Every grid these helpers build has this size, and withPointer maps video points to cells with
// it, so its frames always match picture().
constexpr std::int64_t width = 160;
constexpr std::int64_t height = 346;

// A still picture with some texture, so that only the pointer makes a change.
LumaGrid picture() {
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width * height));
  // Values run from 40 to 140, leaving room for the pointer's lift over a textured base.
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(40 + (i * 37 % 101));
  return LumaGrid(width, height, std::move(pixels));
}

// The picture with a small bright pointer (5 × 5 cells, brightened by `lift`) at a video point.
LumaGrid withPointer(CGPoint at, int lift = 120) {
  LumaGrid grid = picture();
  // Truncation picks the cell: (0.25, 0.8) gives (40, 276) since 0.8 × 346 = 276.8. The pointer
  // then covers columns 38 to 42 and rows 274 to 278, so the point must sit at least two cells
  // inside the grid.
  const auto cx = static_cast<std::int64_t>(at.x * width);
  const auto cy = static_cast<std::int64_t>(at.y * height);
  for (std::int64_t y = cy - 2; y <= cy + 2; ++y) {
    for (std::int64_t x = cx - 2; x <= cx + 2; ++x) {
      auto& cell = grid.pixels[static_cast<std::size_t>(y * width + x)];
      // The sum is taken in int and capped, so a cell of 140 lifted by 120 stops at 255 instead of
      // wrapping.
      cell = static_cast<std::uint8_t>(std::min(255, cell + lift));
    }
  }
  return grid;
}

// Probe frames showing the pointer where `orientation` puts the two probes.
std::vector<LumaGrid> probesSeenAs(Orientation orientation) {
  // The first frame carries probe 0 and the second probe 1, the order in which peaks and decide
  // read them.
  return {withPointer(PanelOrientations::videoPoint(orientation, Calibrator::probes[0])),
          withPointer(PanelOrientations::videoPoint(orientation, Calibrator::probes[1]))};
}

// All four orientations, since candidates ignores the size.
const auto allFour = PanelOrientations::candidates({1170, 2532});

TEST(OrientationCalibrator, FindsEachOrientationFromWhereTheProbesShow) {
  for (Orientation orientation : PanelOrientations::allCases) {
    SCOPED_TRACE(PanelOrientations::rawValue(orientation));
    EXPECT_EQ(Calibrator::decide(picture(), probesSeenAs(orientation), allFour), orientation);
  }
}

TEST(OrientationCalibrator, PeaksLieOnTheProbesInFrameOrder) {
  const auto frames = probesSeenAs(Orientation::topLeft);
  const auto peaks = Calibrator::peaks(picture(), frames);
  ASSERT_EQ(peaks.size(), 2u);
  // Lying at the top left, probe 0 shows low on the left of the video and probe 1 high on the
  // right. Peaks need only fall within 0.03 of these.
  const CGPoint expected[] = {{0.25, 0.8}, {0.75, 0.2}};
  for (std::size_t j = 0; j < 2; ++j) {
    ASSERT_TRUE(peaks[j].has_value());
    EXPECT_NEAR(peaks[j]->point.x, expected[j].x, 0.03);
    EXPECT_NEAR(peaks[j]->point.y, expected[j].y, 0.03);
    // Each peak must reach minimumChange, the threshold a pointer must clear to be seen.
    EXPECT_GE(peaks[j]->change, Calibrator::minimumChange);
  }
}

TEST(OrientationCalibrator, GivesNoDecisionWithoutClearEvidence) {
  const CGPoint topLeftFirst = PanelOrientations::videoPoint(Orientation::topLeft, Calibrator::probes[0]);
  struct Case {
    const char* name;
    std::vector<LumaGrid> frames;
  };
  // (0.8, 0.75) for the second probe contradicts the first. The rest pair stays near the centre,
  // where the peak search skips changes. decide also requires exactly two frames sized like the
  // base.
  const Case cases[] = {
      {"pointer not seen", {picture(), picture()}},
      {"pointer too faint", {withPointer(topLeftFirst, 1), withPointer({0.75, 0.2}, 1)}},
      {"probes disagree", {withPointer(topLeftFirst), withPointer({0.8, 0.75})}},
      {"pointer stayed at rest", {withPointer({0.5, 0.55}), withPointer({0.55, 0.45})}},
      {"change far from every prediction", {withPointer({0.5, 0.05}), withPointer({0.5, 0.95})}},
      {"one frame only", {withPointer(topLeftFirst)}},
      {"a frame too many", {withPointer(topLeftFirst), withPointer({0.75, 0.2}), picture()}},
      {"frames of another size", {LumaGrid(4, 4, std::vector<std::uint8_t>(16, 255)), LumaGrid(4, 4, std::vector<std::uint8_t>(16, 255))}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Calibrator::decide(picture(), c.frames, allFour), std::nullopt);
  }
}

// On a 100 × 100 grid the window is 8 × 8 cells and peaks fall on hundredths, so a change
// can sit exactly at the limits: a mean of exactly 2, a distance of exactly 0.16.
TEST(OrientationCalibrator, ChangesExactlyAtTheLimitsCount) {
  constexpr std::int64_t side = 100;
  std::vector<std::uint8_t> texture(side * side);
  // The same texture formula as picture(), on a square grid.
  for (std::size_t i = 0; i < texture.size(); ++i) texture[i] = static_cast<std::uint8_t>(40 + (i * 37 % 101));
  const LumaGrid base(side, side, texture);
  // The base with the 8 × 8 window centred on cell (cx, cy) brightened by `lift`.
  const auto frame = [&](std::int64_t cx, std::int64_t cy, int lift) {
    LumaGrid grid = base;
    for (std::int64_t y = cy - 4; y < cy + 4; ++y) {
      // The whole 8 × 8 window, cells cx - 4 to cx + 3, is lifted uniformly, so the peak there has
      // a mean change of exactly lift. The texture tops out at 140, so a lift of 100 cannot wrap
      // the uint8 cells.
      for (std::int64_t x = cx - 4; x < cx + 4; ++x) grid.pixels[static_cast<std::size_t>(y * side + x)] += lift;
    }
    return grid;
  };
  // Lying at the top left, the probes show at (0.25, 0.8) and (0.75, 0.2).
  struct Case {
    const char* name;
    std::int64_t firstX;
    int lift;
    std::optional<Orientation> decided;
  };
  // Probe 0 is predicted at x = 0.25 on row 0.8. A window centred at column 9 lies 0.16 away and
  // still counts, while column 8 lies 0.17 away and does not. A lift of 2 sits exactly on the
  // change threshold and still decides.
  const Case cases[] = {
      {"a mean change of exactly 2", 25, 2, Orientation::topLeft},
      {"the first 0.16 from its prediction", 9, 100, Orientation::topLeft},
      {"the first 0.17 from its prediction", 8, 100, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<LumaGrid> frames{frame(c.firstX, 80, c.lift), frame(75, 20, c.lift)};
    const auto peaks = Calibrator::peaks(base, frames);
    ASSERT_TRUE(peaks[0] && peaks[1]);
    // The peak lands on the window's centre column, firstX / side exactly, so the distances above
    // are exact.
    EXPECT_EQ(peaks[0]->point.x, static_cast<double>(c.firstX) / side);
    EXPECT_EQ(peaks[0]->change, c.lift);
    EXPECT_EQ(Calibrator::decide(base, frames, allFour), c.decided);
  }
}

TEST(OrientationCalibrator, APointerWithinTheRestExclusionIsNoChange) {
  const std::vector<LumaGrid> frames{withPointer({0.5, 0.55}), withPointer({0.54, 0.47})};
  for (const auto& peak : Calibrator::peaks(picture(), frames)) {
    ASSERT_TRUE(peak.has_value());
    // Both pointers lie inside the circle around rest that the peak search skips, so each peak
    // falls elsewhere with zero change.
    EXPECT_EQ(peak->change, 0);
  }
}

TEST(OrientationCalibrator, FewerThanTwoCandidatesNeedNoGrids) {
  const LumaGrid nothing(0, 0, {});
  const Orientation only[] = {Orientation::upsideDown};
  // A lone candidate is returned with an empty base and no frames; no candidates give nothing.
  EXPECT_EQ(Calibrator::decide(nothing, {}, only), Orientation::upsideDown);
  EXPECT_EQ(Calibrator::decide(nothing, {}, {}), std::nullopt);
}

TEST(OrientationCalibrator, OnlyTheGivenCandidatesCanWin) {
  const Orientation sideways[] = {Orientation::topLeft, Orientation::topRight};
  EXPECT_EQ(Calibrator::decide(picture(), probesSeenAs(Orientation::topRight), sideways), Orientation::topRight);
  // Frames that fit upright give nothing when upright is not offered, rather than a sideways
  // candidate.
  EXPECT_EQ(Calibrator::decide(picture(), probesSeenAs(Orientation::upright), sideways), std::nullopt);
}

}  // namespace
}  // namespace vantel
