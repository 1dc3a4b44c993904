#pragma once
// Text pasted from this computer, made ready for the phone. Over Bluetooth the phone receives
// key positions, so the text becomes the strokes that type it on the phone's layout (the
// tables of layout_keys, which the virtual iPhone types with too): a key with Shift or Option,
// a dead key and its letter, or Caps Lock around an accented capital. What the layout cannot
// type is listed and skipped. The agent types text itself, so there the text only goes in
// pieces. Pure functions; the text is never kept.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/hid/key_stroke.hpp"
#include "core/input/layout_keys.hpp"

namespace vantel {

struct PastePlan {
  std::vector<KeyStroke> strokes;
  // User-perceived characters the strokes type, line ends and tabs included.
  std::size_t characters = 0;
  // Each character the layout cannot type, once, in the order they first come; skipped.
  std::vector<std::string> untypable;

  bool operator==(const PastePlan&) const = default;
};

namespace PastePlanner {

inline constexpr std::uint8_t returnUsage = 0x28;
inline constexpr std::uint8_t tabUsage = 0x2B;
inline constexpr std::uint8_t capsLockUsage = 0x39;
// Modifier bits: left Shift, and right Alt, which is AltGr on PC keyboards and Option on the
// phone (the key the desktop path sends for AltGr too).
inline constexpr std::uint8_t shift = 0x02;
inline constexpr std::uint8_t option = 0x40;

// Line ends (LF, CR LF, CR) type Return, tabs Tab; spaces of any width the space bar; other
// control and format characters on their own nothing. Invalid UTF-8 bytes are dropped. Caps
// Lock is taken to be off on the phone.
PastePlan plan(KeyLayout layout, std::string_view text);

// The text for the agent in pieces of at most `maxCharacters` user-perceived characters,
// never splitting one: line ends become line feeds, control characters other than tab go,
// invalid UTF-8 bytes are dropped. `maxCharacters` is at least 1.
std::vector<std::string> textChunks(std::string_view text, std::size_t maxCharacters);

}  // namespace PastePlanner
}  // namespace vantel
