#pragma once
// Turns a recorded press (where and when it went down, first moved and came up) into one
// Gesture. The initial values are the ones the screen view uses.

#include <optional>

#include "core/geometry/geometry.hpp"
#include "core/input/gesture.hpp"

namespace vantel {

struct GestureClassifier {
  double moveThreshold = 6;         // points from the press point that count as moved
  double longPressThreshold = 0.5;  // seconds held in place that make a long press
  double minPress = 0.05;           // bounds of a drag's press duration, seconds
  double maxPress = 2;

  static constexpr double longestLongPress = 10;

  bool operator==(const GestureClassifier&) const = default;

  // `firstMove` is the event time at which the press first moved beyond `moveThreshold`.
  Gesture classify(CGPoint down, double downTime, CGPoint up, double upTime,
                   std::optional<double> firstMove) const;

  bool exceedsThreshold(CGPoint from, CGPoint to) const;
};

}  // namespace vantel
