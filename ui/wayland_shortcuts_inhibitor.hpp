#pragma once
// Asks a Wayland compositor to leave its own keyboard shortcuts (Super, Alt+Tab, …) to one
// surface: the keyboard-shortcuts-inhibit protocol, which Qt does not speak. It works on the
// application's own connection with a registry and an event queue of its own, so that Qt's
// objects and events are left alone; the seat is its own binding of the compositor's first
// seat. Everything is called on one thread.

#include <memory>

struct wl_display;
struct wl_surface;

namespace vantel {

class WaylandShortcutsInhibitor {
 public:
  // Looks for the compositor's inhibit manager and a seat on `display`.
  explicit WaylandShortcutsInhibitor(wl_display* display);
  ~WaylandShortcutsInhibitor();
  WaylandShortcutsInhibitor(const WaylandShortcutsInhibitor&) = delete;
  WaylandShortcutsInhibitor& operator=(const WaylandShortcutsInhibitor&) = delete;

  // Whether the compositor offers the protocol and a seat.
  bool supported() const;
  // Asks for `surface` to receive the desktop's shortcuts; false when the compositor offers
  // no way (said once in the log). Asking again for the same surface changes nothing; for
  // another one, the first inhibitor goes.
  bool inhibit(wl_surface* surface);
  // The desktop takes its shortcuts back; nothing when none were asked for.
  void release();
  bool inhibiting() const;
  // Whether the compositor said it honours the inhibitor, as of its last word: events are
  // read by whoever reads the connection and handled here.
  bool active();

  // The protocol's objects, which its listeners reach.
  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace vantel
