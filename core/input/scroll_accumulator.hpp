#pragma once
// Sums scroll deltas (device points) on the WebDriverAgent channel so that a burst of scroll
// events is replayed as one drag from an anchor. Deltas arrive already oriented the way the
// finger should move.

#include <optional>

#include "core/geometry/geometry.hpp"

namespace vantel {

struct ScrollAccumulator {
  struct Drag {
    CGPoint from;
    CGPoint to;
    bool operator==(const Drag&) const = default;
  };

  double dx = 0;
  double dy = 0;
  double maxFraction = 0.6;  // largest part of the screen one drag travels on each axis

  bool operator==(const ScrollAccumulator&) const = default;

  // Non-finite deltas are ignored.
  void add(double deltaX, double deltaY);

  // The drag for the totals, kept at least 1 point inside the screen; none below one point
  // or without a usable device size. Always clears the totals.
  std::optional<Drag> flush(CGPoint anchor, CGSize deviceSize);
};

}  // namespace vantel
