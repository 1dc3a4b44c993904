#pragma once
// The keymap a Wayland compositor gives its keyboards, in XKB's text format: asked on a
// connection of our own, since the compositor sends it to every keyboard as it is made.

#include <optional>
#include <string>

namespace vantel::WaylandKeymap {

// The first seat's keymap on the compositor WAYLAND_DISPLAY names; none without a Wayland
// display, a seat with a keyboard, or an XKB keymap.
std::optional<std::string> current();

}  // namespace vantel::WaylandKeymap
