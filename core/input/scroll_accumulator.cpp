/*
 * Folds finite scroll deltas into running totals, and on flush turns them into one drag from the
 * anchor, capped per axis and kept inside the screen.
 */
#include "core/input/scroll_accumulator.hpp"

#include <algorithm>
#include <cmath>

namespace vantel {
namespace {

double clampTo(double value, double low, double high) { return std::min(std::max(value, low), high); }

}  // namespace

void ScrollAccumulator::add(double deltaX, double deltaY) {
  if (std::isfinite(deltaX)) dx += deltaX;
  if (std::isfinite(deltaY)) dy += deltaY;
}

std::optional<ScrollAccumulator::Drag> ScrollAccumulator::flush(CGPoint anchor, CGSize deviceSize) {
  const double totalX = dx;
  const double totalY = dy;
  dx = 0;
  dy = 0;
  if (!(std::abs(totalX) >= 1 || std::abs(totalY) >= 1)) return std::nullopt;
  if (!deviceSize.hasArea() || !std::isfinite(anchor.x) || !std::isfinite(anchor.y)) {
    return std::nullopt;
  }
  const double limitX = maxFraction * deviceSize.width;
  const double limitY = maxFraction * deviceSize.height;
  const CGPoint target{anchor.x + clampTo(totalX, -limitX, limitX),
                       anchor.y + clampTo(totalY, -limitY, limitY)};
  // With a width of 400 and maxFraction 0.6, a total of 500 is capped at 240; from an anchor at
  // 300, the target of 540 is clamped to 399.
  return Drag{anchor, {clampTo(target.x, 1, deviceSize.width - 1),
                       clampTo(target.y, 1, deviceSize.height - 1)}};
}

}  // namespace vantel
