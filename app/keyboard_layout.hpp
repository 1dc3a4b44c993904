#pragma once
// The desktop's keyboard layout, as XKB names it, and what Vantel says and checks about it.
// Bluetooth keys are positions: the phone turns them into characters with its own hardware
// keyboard layout, which the user sets to the same as this computer's. The shell reads the
// names (ui/keyboard_layout_reader); this is the naming and the checking, without Qt.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/input/layout_keys.hpp"

namespace vantel {

struct KeyboardLayout {
  std::string layout;   // "fr", "us", "de", "gb"...
  std::string variant;  // "" for the basic one, "bepo", "intl"...

  bool operator==(const KeyboardLayout&) const = default;
};

namespace KeyboardLayouts {

// The layout's French name: "Français (AZERTY)", "Allemand (QWERTZ)"; for a layout this
// table does not know, its XKB name ("XKB « se(nodeadkeys) »").
std::string name(const KeyboardLayout& layout);

// The layout of one group from XKB's comma-separated lists ("fr,us" and ",intl"); none when
// the group is not in the list or the name is empty or not an XKB name.
std::optional<KeyboardLayout> fromLists(std::string_view layouts, std::string_view variants, std::size_t group = 0);

// The first layout of a keyboard configuration file in the shape of Debian's
// /etc/default/keyboard (XKBLAYOUT="fr", XKBVARIANT=""), which the system's locale service
// also reads. Other lines are ignored; none when there is no XKBLAYOUT.
std::optional<KeyboardLayout> fromKeyboardFile(std::string_view text);

// The first character of `text` (UTF-8) that `layout` cannot type with its keys and dead
// keys, as UTF-8; none when all can, and none for a layout whose characters this table does
// not know (US, French AZERTY, German QWERTZ and UK are known). Control characters pass.
std::optional<std::string> unrepresentable(const KeyboardLayout& layout, std::string_view text);

// The sentence the session shows once when typed text cannot be represented.
std::string unrepresentableWarning(const std::string& character, const KeyboardLayout& layout);

// The key table of `layout`, when it is one of the layouts whose keys are known.
std::optional<KeyLayout> keys(const KeyboardLayout& layout);

// The toast of a paste that skips characters `layout` cannot type: the first few named, the
// count of the others.
std::string pasteWarning(const std::vector<std::string>& characters, const KeyboardLayout& layout);

// The settings' note about the layout: named when it is known (read), else how to choose.
std::string settingsNote(const std::optional<KeyboardLayout>& layout);

}  // namespace KeyboardLayouts
}  // namespace vantel
