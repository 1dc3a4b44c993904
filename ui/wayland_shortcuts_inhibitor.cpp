#include "ui/wayland_shortcuts_inhibitor.hpp"

#include <cstring>
#include <utility>

#include <wayland-client.h>

#include "core/runtime/log.hpp"
#include "keyboard-shortcuts-inhibit-unstable-v1-client-protocol.h"

namespace vantel {

struct WaylandShortcutsInhibitor::State {
  wl_display* display = nullptr;
  wl_event_queue* queue = nullptr;
  wl_display* wrapper = nullptr;
  wl_registry* registry = nullptr;
  zwp_keyboard_shortcuts_inhibit_manager_v1* manager = nullptr;
  wl_seat* seat = nullptr;
  zwp_keyboard_shortcuts_inhibitor_v1* inhibitor = nullptr;
  wl_surface* surface = nullptr;
  bool active = false;
  bool saidUnsupported = false;

  void destroyInhibitor() {
    if (inhibitor == nullptr) return;
    zwp_keyboard_shortcuts_inhibitor_v1_destroy(inhibitor);
    inhibitor = nullptr;
    surface = nullptr;
    active = false;
    wl_display_flush(display);
  }
};

namespace {

using State = WaylandShortcutsInhibitor::State;

void onGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
  auto& state = *static_cast<State*>(data);
  if (state.manager == nullptr && std::strcmp(interface, zwp_keyboard_shortcuts_inhibit_manager_v1_interface.name) == 0) {
    state.manager = static_cast<zwp_keyboard_shortcuts_inhibit_manager_v1*>(
        wl_registry_bind(registry, name, &zwp_keyboard_shortcuts_inhibit_manager_v1_interface, 1));
  } else if (state.seat == nullptr && std::strcmp(interface, wl_seat_interface.name) == 0) {
    // Version 1 is all a request argument needs; the seat's own events are not wanted.
    state.seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
  }
}
void onGlobalRemove(void*, wl_registry*, uint32_t) {}
const wl_registry_listener registryListener{onGlobal, onGlobalRemove};

void onCapabilities(void*, wl_seat*, uint32_t) {}
void onSeatName(void*, wl_seat*, const char*) {}
const wl_seat_listener seatListener{onCapabilities, onSeatName};

void onActive(void* data, zwp_keyboard_shortcuts_inhibitor_v1*) {
  auto& state = *static_cast<State*>(data);
  if (!state.active) Log::app().info("The desktop leaves its shortcuts to the window");
  state.active = true;
}
void onInactive(void* data, zwp_keyboard_shortcuts_inhibitor_v1*) {
  auto& state = *static_cast<State*>(data);
  if (state.active) Log::app().info("The desktop takes its shortcuts back");
  state.active = false;
}
const zwp_keyboard_shortcuts_inhibitor_v1_listener inhibitorListener{onActive, onInactive};

}  // namespace

WaylandShortcutsInhibitor::WaylandShortcutsInhibitor(wl_display* display) : state_(std::make_unique<State>()) {
  if (display == nullptr) return;
  state_->display = display;
  state_->queue = wl_display_create_queue(display);
  state_->wrapper = static_cast<wl_display*>(wl_proxy_create_wrapper(display));
  wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(state_->wrapper), state_->queue);
  state_->registry = wl_display_get_registry(state_->wrapper);
  wl_registry_add_listener(state_->registry, &registryListener, state_.get());
  // Every global is announced by the time the compositor answers.
  if (wl_display_roundtrip_queue(display, state_->queue) < 0) {
    Log::app().error("The Wayland connection failed while looking for the shortcuts inhibitor");
  }
  if (state_->seat != nullptr) wl_seat_add_listener(state_->seat, &seatListener, nullptr);
}

WaylandShortcutsInhibitor::~WaylandShortcutsInhibitor() {
  if (state_->display == nullptr) return;
  state_->destroyInhibitor();
  if (state_->manager != nullptr) zwp_keyboard_shortcuts_inhibit_manager_v1_destroy(state_->manager);
  if (state_->seat != nullptr) wl_seat_destroy(state_->seat);
  wl_registry_destroy(state_->registry);
  wl_proxy_wrapper_destroy(state_->wrapper);
  wl_display_flush(state_->display);
  // Events already read for the objects above are dropped with the queue.
  wl_event_queue_destroy(state_->queue);
}

bool WaylandShortcutsInhibitor::supported() const { return state_->manager != nullptr && state_->seat != nullptr; }

bool WaylandShortcutsInhibitor::inhibit(wl_surface* surface) {
  if (!supported()) {
    if (!std::exchange(state_->saidUnsupported, true)) {
      Log::app().notice("This Wayland desktop offers no way to leave its shortcuts to a window: they stay the desktop's");
    } else {
      Log::app().debug("No shortcuts inhibitor on this desktop");
    }
    return false;
  }
  if (surface == nullptr) return false;
  if (state_->inhibitor != nullptr && state_->surface == surface) return true;
  // One inhibitor per surface and seat: the compositor ends the connection over a second.
  state_->destroyInhibitor();
  state_->inhibitor = zwp_keyboard_shortcuts_inhibit_manager_v1_inhibit_shortcuts(state_->manager, surface, state_->seat);
  zwp_keyboard_shortcuts_inhibitor_v1_add_listener(state_->inhibitor, &inhibitorListener, state_.get());
  state_->surface = surface;
  wl_display_flush(state_->display);
  return true;
}

void WaylandShortcutsInhibitor::release() { state_->destroyInhibitor(); }

bool WaylandShortcutsInhibitor::inhibiting() const { return state_->inhibitor != nullptr; }

bool WaylandShortcutsInhibitor::active() {
  if (state_->display != nullptr) wl_display_dispatch_queue_pending(state_->display, state_->queue);
  return state_->active;
}

}  // namespace vantel
