#pragma once
// A key event in the shape the Mac delivers it, which is what the keyboard logic works on.

#include <cstdint>
#include <optional>
#include <string>

namespace vantel {

struct MacKeyEvent {
  enum class Type { keyDown, keyUp, flagsChanged };

  Type type = Type::keyDown;
  std::uint16_t keyCode = 0;
  std::uint64_t modifierFlags = 0;        // raw flags, device-dependent bits included
  std::optional<std::string> characters;  // none for flags-changed events
  bool isRepeat = false;
  // The text of the key itself, as if Control, Option and Command were up; letters lower-case.
  // Key equivalents compare it, since `characters` of Ctrl+Q on Linux is "\x11".
  std::optional<std::string> charactersIgnoringModifiers = std::nullopt;  // none for flags-changed events

  bool operator==(const MacKeyEvent&) const = default;
};

}  // namespace vantel
