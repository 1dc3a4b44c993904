#pragma once
// One press of the WebDriverAgent channel, classified when it ends: a tap, a long press or a
// drag. Positions are in whatever coordinates the caller classified in; durations in seconds.

#include <variant>

#include "core/geometry/geometry.hpp"

namespace vantel {

struct Gesture {
  struct Tap {
    CGPoint position;
    bool operator==(const Tap&) const = default;
  };
  struct LongPress {
    CGPoint position;
    double duration = 0;
    bool operator==(const LongPress&) const = default;
  };
  struct Drag {
    CGPoint from;
    CGPoint to;
    double pressDuration = 0;
    bool operator==(const Drag&) const = default;
  };

  std::variant<Tap, LongPress, Drag> value;

  static Gesture tap(CGPoint position) { return {Tap{position}}; }
  static Gesture longPress(CGPoint position, double duration) { return {LongPress{position, duration}}; }
  static Gesture drag(CGPoint from, CGPoint to, double pressDuration) {
    return {Drag{from, to, pressDuration}};
  }

  // Where the press began: the point a tap or long press acts on, or a drag's start.
  CGPoint firstPoint() const {
    if (const auto* drag = std::get_if<Drag>(&value)) return drag->from;
    if (const auto* hold = std::get_if<LongPress>(&value)) return hold->position;
    return std::get<Tap>(value).position;
  }

  bool operator==(const Gesture&) const = default;
};

}  // namespace vantel
