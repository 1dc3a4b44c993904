/*
 * Splits a finished press by the straight distance from down to up: below moveThreshold it is a
 * tap or, when held at least longPressThreshold, a long press; otherwise it is a drag whose press
 * duration runs from down to the first move.
 */
#include "core/input/gesture_classifier.hpp"

#include <algorithm>
#include <cmath>

namespace vantel {

Gesture GestureClassifier::classify(CGPoint down, double downTime, CGPoint up, double upTime,
                                    std::optional<double> firstMove) const {
  const double distance = std::hypot(up.x - down.x, up.y - down.y);
  if (distance < moveThreshold) {
    const double held = upTime - downTime;
    if (held < longPressThreshold) return Gesture::tap(down);
    // A press held 20 s is reported as a long press of 10 s.
    return Gesture::longPress(down, std::min(longestLongPress, held));
  }
  // With no recorded first move the duration starts at 0, which the bounds below raise to
  // minPress.
  double press = firstMove ? *firstMove - downTime : 0;
  // Bound first in this argument order so that a NaN time falls to minPress.
  press = std::max(minPress, press);
  press = std::min(maxPress, press);
  return Gesture::drag(down, up, press);
}

bool GestureClassifier::exceedsThreshold(CGPoint from, CGPoint to) const {
  return std::hypot(to.x - from.x, to.y - from.y) >= moveThreshold;
}

}  // namespace vantel
