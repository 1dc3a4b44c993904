#pragma once
// The Mac's virtual key codes (keyCode of a key event) to HID usages of the Keyboard/Keypad
// page, for the Bluetooth keyboard. Codes without an entry are never sent.

#include <array>
#include <cstdint>
#include <optional>

namespace vantel {
namespace MacKeyCodeToHID {

struct Entry {
  std::uint16_t keyCode;
  std::uint8_t usage;
};

extern const std::array<Entry, 110> table;

inline constexpr std::uint8_t capsLock = 0x39;  // usage; the Mac key code is also 57

// `iso`: the Mac's keyboard is of the ISO type, whose two keys 10 and 50 trade places.
std::optional<std::uint8_t> usage(std::uint16_t keyCode, bool iso);

// Usages 0xE0...0xE7: Control, Shift, Alt and GUI, left then right.
constexpr bool isModifier(std::uint8_t usage) { return (usage & 0xF8) == 0xE0; }

}  // namespace MacKeyCodeToHID
}  // namespace vantel
