#pragma once
// One key of typed text: its key pressed and released with exactly these modifiers down.

#include <cstdint>

namespace vantel {

struct KeyStroke {
  std::uint8_t modifiers = 0;  // the keyboard report's modifier byte
  std::uint8_t usage = 0;      // HID Keyboard page

  bool operator==(const KeyStroke&) const = default;
};

}  // namespace vantel
