#pragma once
// Reads the keyboard layout this desktop types with, for the pairing sheet, the settings and
// the session's check of typed text.

#include <optional>
#include <string_view>

#include "app/keyboard_layout.hpp"

namespace vantel::KeyboardLayoutReader {

// On X11, the layout of the keyboard group in use now, from the X server's XKB names and
// state. On Wayland, the desktop's own input sources (GNOME's most recently used one, KDE's
// first layout), then the layout of the keymap the compositor gives its keyboards.
// Elsewhere, or when none of these says: the layout the compositor was given
// (XKB_DEFAULT_LAYOUT and XKB_DEFAULT_VARIANT), then the system's keyboard configuration
// (/etc/default/keyboard, which the locale service reads too). None when nothing says.
// Main thread.
std::optional<KeyboardLayout> current();

// The first group's layout of an XKB keymap in text form, from its symbols section's name
// ("pc+fr(oss)+inet(evdev)": the compositor compiled it from these names).
std::optional<KeyboardLayout> fromKeymap(std::string_view keymap);

// The first XKB source in GNOME's list as gsettings prints it
// ("[('xkb', 'fr+oss'), ('ibus', 'anthy')]").
std::optional<KeyboardLayout> fromGnomeSources(std::string_view text);

// The first layout of KDE's kxkbrc, when its [Layout] group is in use.
std::optional<KeyboardLayout> fromKdeConfig(std::string_view text);

}  // namespace vantel::KeyboardLayoutReader
