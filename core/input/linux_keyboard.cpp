/*
 * Converts one Linux key event into a Mac-shaped event, or none. Unknown codes and auto-repeated
 * releases are dropped. Modifier keys feed the tracker and yield flags-changed events only when
 * the flags change, and other keys become key-down or key-up events carrying the tracker's current
 * flags.
 */
#include "core/input/linux_keyboard.hpp"

#include "core/input/linux_key_map.hpp"

namespace vantel {

std::optional<MacKeyEvent> LinuxKeyboard::event(std::uint32_t evdevCode, bool pressed, bool autoRepeat,
                                                 std::optional<std::string> characters, std::uint32_t key) {
  const auto keyCode = LinuxKeyMap::macKeyCode(evdevCode);
  if (!keyCode) return std::nullopt;
  // Auto-repeat on X11 comes as release and press pairs; the Mac reports only repeated downs.
  if (autoRepeat && !pressed) return std::nullopt;
  if (ModifierTracker::isModifierKey(*keyCode)) {
    // Repeats of a modifier never reach the tracker.
    if (autoRepeat) return std::nullopt;
    const auto flags = modifiers_.update(*keyCode, pressed);
    if (!flags) return std::nullopt;
    return MacKeyEvent{MacKeyEvent::Type::flagsChanged, *keyCode, *flags, std::nullopt, false};
  }
  return MacKeyEvent{pressed ? MacKeyEvent::Type::keyDown : MacKeyEvent::Type::keyUp, *keyCode,
                     modifiers_.rawFlags(), std::move(characters), autoRepeat,
                     LinuxKeyMap::unshiftedCharacters(key)};
}

}  // namespace vantel
