#pragma once
// Normalizes the Linux key events the screen view receives into Mac-shaped events: the key
// code through LinuxKeyMap, the modifier flags through a ModifierTracker. Modifier keys and
// Caps Lock become flags-changed events, as on the Mac. One per view, on the view's thread.

#include <cstdint>
#include <optional>
#include <string>

#include "core/input/mac_key_event.hpp"
#include "core/input/modifier_tracker.hpp"

namespace vantel {

class LinuxKeyboard {
 public:
  // None for keys without a Mac counterpart and for modifier presses or releases that change
  // nothing. `characters` is the event's UTF-8 text; `key` the layout's character code of the
  // key (Qt's key()), from which charactersIgnoringModifiers comes, 0 when unknown.
  std::optional<MacKeyEvent> event(std::uint32_t evdevCode, bool pressed, bool autoRepeat,
                                   std::optional<std::string> characters, std::uint32_t key = 0);

  std::uint64_t modifierFlags() const { return modifiers_.rawFlags(); }

  // Focus loss: held modifiers are forgotten, since their releases go to another window.
  void releaseAll() { modifiers_.releaseAll(); }

 private:
  ModifierTracker modifiers_;
};

}  // namespace vantel
