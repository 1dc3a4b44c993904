#pragma once
// Turns scroll deltas into whole wheel and pan ticks for the Bluetooth mouse report, carrying
// the fraction below one tick to the next event.

namespace vantel {

struct WheelTicks {
  int vertical = 0;
  int horizontal = 0;  // opposite sign of the host's horizontal delta
  bool operator==(const WheelTicks&) const = default;
};

struct WheelAccumulator {
  static constexpr int maxTicks = 127;  // one signed byte in the report

  explicit WheelAccumulator(double ticksEvery) : pointsPerTick(ticksEvery) {}

  double pointsPerTick;  // precise (trackpad) distance of one tick; line deltas are one tick each
  double restX = 0;
  double restY = 0;

  bool operator==(const WheelAccumulator&) const = default;

  // Ticks beyond `maxTicks` in one event are lost; non-finite deltas count as 0.
  WheelTicks add(double dx, double dy, bool precise, bool invert);
  void reset();
};

}  // namespace vantel
