/*
 * Checks the PanelOrientations helpers: the four orientations in allCases and their exact names,
 * the mapping of normalised points between video and panel, the quarter-turn cycle and the
 * candidate list. The cases fix each mapping. Upright is the identity. topLeft sends video (x, y)
 * to panel (1 - y, x), topRight to (y, 1 - x) and upsideDown to (1 - x, 1 - y). videoPoint undoes
 * each one.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <unordered_set>

#include "core/orientation/panel_orientation.hpp"

namespace vantel {
namespace {

using namespace PanelOrientations;

TEST(PanelOrientation, RawValuesRoundTripAndNothingElseConstructs) {
  // The table follows allCases order, so the loop also pins that order.
  const std::pair<PanelOrientation, std::string> raw[] = {{PanelOrientation::upright, "upright"},
                                                          {PanelOrientation::topLeft, "topLeft"},
                                                          {PanelOrientation::topRight, "topRight"},
                                                          {PanelOrientation::upsideDown, "upsideDown"}};
  for (std::size_t i = 0; i < allCases.size(); ++i) {
    EXPECT_EQ(allCases[i], raw[i].first);
    EXPECT_EQ(rawValue(raw[i].first), raw[i].second);
    EXPECT_EQ(fromRawValue(raw[i].second), raw[i].first);
  }
  // Names must match exactly: changes of case, spacing or spelling all fail.
  for (const char* text : {"Upright", "", "upright ", "top_left", "upsidedown"}) {
    EXPECT_EQ(fromRawValue(text), std::nullopt) << text;
  }
  // Four entries in a hash set show that the enum can be hashed and that its cases are distinct.
  EXPECT_EQ(std::unordered_set<PanelOrientation>(allCases.begin(), allCases.end()).size(), 4u);  // hashable
}

TEST(PanelOrientation, ConvertsBetweenVideoAndPanel) {
  struct Case {
    PanelOrientation orientation;
    CGPoint video, panel;
  };
  const Case cases[] = {
      {PanelOrientation::upright, {0.1, 0.3}, {0.1, 0.3}},
      {PanelOrientation::topLeft, {0.125, 0.375}, {0.625, 0.125}},
      {PanelOrientation::topRight, {0.125, 0.375}, {0.375, 0.875}},
      {PanelOrientation::upsideDown, {0.125, 0.375}, {0.875, 0.625}},
      // The panel's origin as the table of orientations places it in the video.
      {PanelOrientation::topLeft, {0, 1}, {0, 0}},
      {PanelOrientation::topRight, {1, 0}, {0, 0}},
      {PanelOrientation::upsideDown, {1, 1}, {0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(rawValue(c.orientation));
    // Each case is checked in both directions.
    EXPECT_EQ(panelPoint(c.orientation, c.video), c.panel);
    EXPECT_EQ(videoPoint(c.orientation, c.panel), c.video);
  }
  const CGPoint panel = panelPoint(PanelOrientation::topLeft, {0.1, 0.3});
  // Compared with a tolerance, since 1 - 0.3 is not exact in binary.
  EXPECT_DOUBLE_EQ(panel.x, 0.7);
  EXPECT_DOUBLE_EQ(panel.y, 0.1);
}

TEST(PanelOrientation, PanelAndVideoPointsAreInverseEverywhere) {
  // Eighths convert exactly; arbitrary points within a rounding of 1.
  for (PanelOrientation orientation : allCases) {
    SCOPED_TRACE(rawValue(orientation));
    // Eighths and their complements to 1 are exact in binary, so these round trips compare equal.
    for (int i = 0; i <= 8; ++i) {
      for (int j = 0; j <= 8; ++j) {
        const CGPoint point{i / 8.0, j / 8.0};
        EXPECT_EQ(videoPoint(orientation, panelPoint(orientation, point)), point);
        EXPECT_EQ(panelPoint(orientation, videoPoint(orientation, point)), point);
      }
    }
    // A fixed seed gives the same random points on every run.
    std::mt19937 random(7);
    std::uniform_real_distribution<double> unit(0, 1);
    for (int n = 0; n < 1000; ++n) {
      const CGPoint point{unit(random), unit(random)};
      const CGPoint back = videoPoint(orientation, panelPoint(orientation, point));
      EXPECT_NEAR(back.x, point.x, 1e-15);
      EXPECT_NEAR(back.y, point.y, 1e-15);
    }
  }
}

TEST(PanelOrientation, QuarterTurnsCycleThroughAllFour) {
  // One quarter turn takes upright to topRight; four turns bring any start back to itself.
  EXPECT_EQ(nextQuarterTurn(PanelOrientation::upright), PanelOrientation::topRight);
  EXPECT_EQ(nextQuarterTurn(PanelOrientation::topRight), PanelOrientation::upsideDown);
  EXPECT_EQ(nextQuarterTurn(PanelOrientation::upsideDown), PanelOrientation::topLeft);
  EXPECT_EQ(nextQuarterTurn(PanelOrientation::topLeft), PanelOrientation::upright);
  for (PanelOrientation start : allCases) {
    EXPECT_EQ(nextQuarterTurn(nextQuarterTurn(nextQuarterTurn(nextQuarterTurn(start)))), start);
  }
}

TEST(PanelOrientation, CandidatesAreAllFourWhateverTheSize) {
  for (CGSize size : {CGSize{1170, 2532}, CGSize{2532, 1170}, CGSize{0, 0}}) {
    // The size makes no difference, even zero.
    EXPECT_EQ(candidates(size), allCases);
  }
}

}  // namespace
}  // namespace vantel
