#pragma once
// What the keys of a keyboard layout type, position by position. Bluetooth keys are positions:
// the desktop's layout chose the character under the user's finger, the phone's layout turns
// the same position back into one. One table per layout serves both sides: the session checks
// with it what the desktop can type, the virtual iPhone types with it.
//
// Each key has four levels: plain, Shift, Option (AltGr on PC keyboards) and Shift+Option.
// A level that starts with `deadPrefix` is a dead key whose accent follows; "" types nothing.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vantel {

enum class KeyLayout { us, frenchAzerty, germanQwertz, uk };

namespace LayoutKeys {

struct Key {
  std::uint8_t usage;  // HID Keyboard page
  const char* plain;
  const char* shift;
  const char* option;
  const char* shiftOption;
};

inline constexpr std::string_view deadPrefix = "dead:";

std::span<const Key> keys(KeyLayout layout);

// The key at `usage`, or null. Usage 0x32 (the key left of Return on ISO keyboards) is the
// same key as 0x31.
const Key* key(KeyLayout layout, std::uint8_t usage);

// The level of `key` for the modifiers held, as the table writes it.
std::string_view level(const Key& key, bool shift, bool option);

// What `key` types with Caps Lock on and Option up, as the phone's layouts do: a key whose
// plain level is a lower-case letter gives its capital (the Shift level when that is the
// capital, else the capital itself, as É on the é key of AZERTY), and Shift gives back the
// plain letter, or the Shift level when that is no capital ("2" on the é key). Other keys
// ignore Caps Lock.
std::string_view capsLockLevel(const Key& key, bool shift);

// The accent of a dead key on `base`: the accented letter, the accent alone before a space,
// else the accent followed by `base`.
std::string compose(std::string_view accent, std::string_view base);

// Every character the layout types (UTF-8, one per entry): on any level of any key, and its
// dead keys' accents alone and on each letter they take.
std::vector<std::string> characters(KeyLayout layout);

}  // namespace LayoutKeys
}  // namespace vantel
