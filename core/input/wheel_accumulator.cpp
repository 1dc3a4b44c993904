#include "core/input/wheel_accumulator.hpp"

#include <algorithm>
#include <cmath>

namespace vantel {
namespace {

double finiteOrZero(double value) { return std::isfinite(value) ? value : 0; }

// Whole ticks of `delta` plus the carried rest; the fraction left stays in `rest`.
int ticks(double delta, double& rest) {
  const double value = delta + rest;
  const double whole = std::trunc(value);
  rest = value - whole;
  return static_cast<int>(std::clamp(whole, double{-WheelAccumulator::maxTicks},
                                     double{WheelAccumulator::maxTicks}));
}

}  // namespace

WheelTicks WheelAccumulator::add(double dx, double dy, bool precise, bool invert) {
  const double sign = invert ? -1 : 1;
  // A zero or broken tick size would make infinities; such a wheel turns nothing.
  const bool usableTick = pointsPerTick > 0 && std::isfinite(pointsPerTick);
  const double scale = !precise ? 1 : (usableTick ? 1 / pointsPerTick : 0);
  const int vertical = ticks(finiteOrZero(dy * scale * sign), restY);
  const int horizontal = ticks(finiteOrZero(dx * scale * sign), restX);
  return {vertical, -horizontal};
}

void WheelAccumulator::reset() {
  restX = 0;
  restY = 0;
}

}  // namespace vantel
