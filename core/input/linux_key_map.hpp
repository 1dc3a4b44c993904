#pragma once
// Linux evdev key codes (X11 key codes minus 8) to the Mac virtual key code of the key at the
// same place, so that host keys reach the logic as the Mac would report them.
//
// The codes are those of a Mac ANSI keyboard: the key left of 1 becomes 50 and the extra key
// left of Z on ISO keyboards becomes 10, which is where MacKeyCodeToHID expects them with
// iso = false. On a PC keyboard the shortcut key is Ctrl, as Command is on the Mac: Ctrl maps
// to Command and Super to Control, left and right kept apart; Alt is Option.

#include <cstdint>
#include <optional>
#include <string>

namespace vantel {
namespace LinuxKeyMap {

std::optional<std::uint16_t> macKeyCode(std::uint32_t evdevCode);

// X11 (and Qt's native scan codes on X11 and Wayland) count from 8.
std::optional<std::uint16_t> macKeyCodeFromX11(std::uint32_t x11KeyCode);

// The UTF-8 text of the key the layout puts under the finger, lower-case, from its character
// code (a Unicode scalar, upper-case for letters, as Qt's key() gives it): Ctrl+Q gives "q" on
// any layout with Q there. None for keys without a printable character.
std::optional<std::string> unshiftedCharacters(std::uint32_t key);

}  // namespace LinuxKeyMap
}  // namespace vantel
