#pragma once
// Which modifiers and keys are down, as the phone was last told.

#include <cstdint>
#include <optional>
#include <vector>

#include "core/hid/hid_report.hpp"

namespace vantel {

struct KeyboardState {
  std::uint8_t modifiers = 0;       // bit n: usage 0xE0 + n is down
  std::vector<std::uint8_t> keys;  // oldest first, at most six, no duplicates, never 0

  // Presses or releases `usage`; returns whether the state changed. A seventh key pushes
  // out the oldest, as a six-slot report cannot carry it.
  bool set(std::uint8_t usage, bool down);
  // Returns whether anything was down, then clears everything.
  bool releaseAll();

  bool isEmpty() const { return modifiers == 0 && keys.empty(); }
  HIDReport report() const { return HIDReport::keyboard(modifiers, keys); }

  // The modifier bit of a usage in 0xE0...0xE7, none for any other usage.
  static std::optional<std::uint8_t> modifierBit(std::uint8_t usage);

  bool operator==(const KeyboardState&) const = default;
};

}  // namespace vantel
