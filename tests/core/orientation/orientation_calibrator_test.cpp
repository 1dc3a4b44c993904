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

constexpr std::int64_t width = 160;
constexpr std::int64_t height = 346;

// A still picture with some texture, so that only the pointer makes a change.
LumaGrid picture() {
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width * height));
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(40 + (i * 37 % 101));
  return LumaGrid(width, height, std::move(pixels));
}

// The picture with a small bright pointer (5 × 5 cells, brightened by `lift`) at a video point.
LumaGrid withPointer(CGPoint at, int lift = 120) {
  LumaGrid grid = picture();
  const auto cx = static_cast<std::int64_t>(at.x * width);
  const auto cy = static_cast<std::int64_t>(at.y * height);
  for (std::int64_t y = cy - 2; y <= cy + 2; ++y) {
    for (std::int64_t x = cx - 2; x <= cx + 2; ++x) {
      auto& cell = grid.pixels[static_cast<std::size_t>(y * width + x)];
      cell = static_cast<std::uint8_t>(std::min(255, cell + lift));
    }
  }
  return grid;
}

// Probe frames showing the pointer where `orientation` puts the two probes.
std::vector<LumaGrid> probesSeenAs(Orientation orientation) {
  return {withPointer(PanelOrientations::videoPoint(orientation, Calibrator::probes[0])),
          withPointer(PanelOrientations::videoPoint(orientation, Calibrator::probes[1]))};
}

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
  const CGPoint expected[] = {{0.25, 0.8}, {0.75, 0.2}};
  for (std::size_t j = 0; j < 2; ++j) {
    ASSERT_TRUE(peaks[j].has_value());
    EXPECT_NEAR(peaks[j]->point.x, expected[j].x, 0.03);
    EXPECT_NEAR(peaks[j]->point.y, expected[j].y, 0.03);
    EXPECT_GE(peaks[j]->change, Calibrator::minimumChange);
  }
}

TEST(OrientationCalibrator, GivesNoDecisionWithoutClearEvidence) {
  const CGPoint topLeftFirst = PanelOrientations::videoPoint(Orientation::topLeft, Calibrator::probes[0]);
  struct Case {
    const char* name;
    std::vector<LumaGrid> frames;
  };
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

TEST(OrientationCalibrator, APointerWithinTheRestExclusionIsNoChange) {
  const std::vector<LumaGrid> frames{withPointer({0.5, 0.55}), withPointer({0.54, 0.47})};
  for (const auto& peak : Calibrator::peaks(picture(), frames)) {
    ASSERT_TRUE(peak.has_value());
    EXPECT_EQ(peak->change, 0);
  }
}

TEST(OrientationCalibrator, FewerThanTwoCandidatesNeedNoGrids) {
  const LumaGrid nothing(0, 0, {});
  const Orientation only[] = {Orientation::upsideDown};
  EXPECT_EQ(Calibrator::decide(nothing, {}, only), Orientation::upsideDown);
  EXPECT_EQ(Calibrator::decide(nothing, {}, {}), std::nullopt);
}

TEST(OrientationCalibrator, OnlyTheGivenCandidatesCanWin) {
  const Orientation sideways[] = {Orientation::topLeft, Orientation::topRight};
  EXPECT_EQ(Calibrator::decide(picture(), probesSeenAs(Orientation::topRight), sideways), Orientation::topRight);
  EXPECT_EQ(Calibrator::decide(picture(), probesSeenAs(Orientation::upright), sideways), std::nullopt);
}

}  // namespace
}  // namespace vantel
