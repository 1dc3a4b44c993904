/*
 * Drives the two scroll accumulators through table cases. ScrollAccumulator sums deltas and, on
 * flush, turns them into one drag from an anchor, bounded by the device size. WheelAccumulator
 * turns each delta into whole wheel ticks and carries the fractional rest into the next call.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <vector>

#include "core/input/scroll_accumulator.hpp"
#include "core/input/wheel_accumulator.hpp"

namespace vantel {
namespace {

using Drag = ScrollAccumulator::Drag;

TEST(ScrollAccumulator, FlushesOneBoundedDragAndAlwaysClears) {
  struct Case {
    const char* name;
    CGPoint anchor;
    CGPoint totals;
    CGSize device;
    std::optional<Drag> expected;
  };
  const CGSize device{400, 800};
  // Worked bounds for the 400 × 800 device: a y total of -1000 is cut to 60 % of 800, so 400 - 480
  // = -80, then kept on screen at 1. On x, 300 is cut to 240, and 200 + 240 = 440 stops at 399,
  // one point inside the right edge.
  const Case cases[] = {
      {"below one point", {200, 400}, {0.4, 0.9}, device, std::nullopt},
      {"one point is enough", {200, 400}, {0, -1}, device, Drag{{200, 400}, {200, 399}}},
      {"limited to 60 % then kept on screen", {200, 400}, {0, -1000}, device, Drag{{200, 400}, {200, 1}}},
      {"kept a point from the right edge", {395, 400}, {10, 0}, device, Drag{{395, 400}, {399, 400}}},
      {"limited on both axes", {200, 400}, {300, 600}, device, Drag{{200, 400}, {399, 799}}},
      {"within limits", {100, 100}, {-50, 200}, device, Drag{{100, 100}, {50, 300}}},
      {"no device size yet", {200, 400}, {0, 100}, {0, 0}, std::nullopt},
      {"no device height", {200, 400}, {0, 100}, {400, 0}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScrollAccumulator scroll;
    // Splitting each total over two adds checks that flush sees their sum.
    scroll.add(c.totals.x / 2, c.totals.y / 2);
    scroll.add(c.totals.x / 2, c.totals.y / 2);
    EXPECT_EQ(scroll.flush(c.anchor, c.device), c.expected);
    // Equality with a default accumulator shows flush empties it whether or not a drag came out.
    EXPECT_EQ(scroll, ScrollAccumulator{});
  }
}

TEST(ScrollAccumulator, IgnoresNonFiniteDeltas) {
  ScrollAccumulator scroll;
  scroll.add(std::nan(""), 20);
  scroll.add(5, INFINITY);
  // Each axis is filtered on its own: the NaN x and infinite y are dropped, but the 20 and 5
  // beside them still count, so the drag ends at (105, 120).
  EXPECT_EQ(scroll.flush({100, 100}, {400, 800}), (Drag{{100, 100}, {105, 120}}));
}

TEST(WheelAccumulator, CarriesFractionsAndClampsTicks) {
  struct Step {
    double dx, dy;
    bool precise, invert;
    WheelTicks expected;
    double restX, restY;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  // Precise deltas are divided by the tick size given to the constructor: 5 leaves 5/12, then 8
  // more makes 13/12, one tick with 1/12 kept. Line deltas are ticks directly and truncate toward
  // zero, so -1.5 gives -1 with -0.5 kept. The first tick value follows dy, the second dx with its
  // sign flipped.
  const Case cases[] = {
      {"precise deltas add up to a tick",
       {{0, 5, true, false, {0, 0}, 0, 5.0 / 12}, {0, 8, true, false, {1, 0}, 0, 1.0 / 12}}},
      {"lines are ticks", {{0, 3.7, false, false, {3, 0}, 0, 0.7}}},
      {"negative rests", {{0, -1.5, false, false, {-1, 0}, 0, -0.5}, {0, -0.5, false, false, {-1, 0}, 0, 0}}},
      {"horizontal ticks take the opposite sign", {{2, 0, false, false, {0, -2}, 0, 0}}},
      {"invert turns both", {{2, 2, false, true, {-2, 2}, 0, 0}}},
      {"at most 127 per event, the excess lost", {{-300, 300, false, false, {127, 127}, 0, 0}}},
      {"broken deltas turn nothing", {{NAN, INFINITY, false, false, {0, 0}, 0, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WheelAccumulator wheel(12);
    for (const Step& step : c.steps) {
      EXPECT_EQ(wheel.add(step.dx, step.dy, step.precise, step.invert), step.expected);
      EXPECT_NEAR(wheel.restX, step.restX, 1e-12);
      EXPECT_NEAR(wheel.restY, step.restY, 1e-12);
    }
  }
}

TEST(WheelAccumulator, ResetDropsTheRests) {
  WheelAccumulator wheel(12);
  wheel.add(-11, 11, true, false);
  wheel.reset();
  // Without the reset, the rests of -11/12 and 11/12 plus these deltas would make a whole tick;
  // after it only 1/12 of each is left.
  EXPECT_EQ(wheel.add(-1, 1, true, false), (WheelTicks{0, 0}));
  EXPECT_NEAR(wheel.restY, 1.0 / 12, 1e-12);
  EXPECT_NEAR(wheel.restX, -1.0 / 12, 1e-12);
}

TEST(WheelAccumulator, AnUnusableTickSizeTurnsNothingPrecise) {
  WheelAccumulator wheel(0);
  EXPECT_EQ(wheel.add(50, 50, true, false), (WheelTicks{0, 0}));
  // A tick size of 0 stops precise deltas only; line deltas still give ticks.
  EXPECT_EQ(wheel.add(0, 2, false, false), (WheelTicks{2, 0}));
}

}  // namespace
}  // namespace vantel
