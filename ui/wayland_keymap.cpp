#include "ui/wayland_keymap.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include <wayland-client.h>

namespace vantel::WaylandKeymap {

namespace {

// What the listeners gather.
struct Found {
  wl_seat* seat = nullptr;
  bool hasKeyboard = false;
  std::optional<std::string> keymap;
};

void onGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t version) {
  auto& found = *static_cast<Found*>(data);
  if (found.seat == nullptr && std::strcmp(interface, wl_seat_interface.name) == 0) {
    found.seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, version < 5 ? version : 5));
  }
}
void onGlobalRemove(void*, wl_registry*, uint32_t) {}
const wl_registry_listener registryListener{onGlobal, onGlobalRemove};

void onCapabilities(void* data, wl_seat*, uint32_t capabilities) {
  static_cast<Found*>(data)->hasKeyboard = (capabilities & WL_SEAT_CAPABILITY_KEYBOARD) != 0;
}
void onSeatName(void*, wl_seat*, const char*) {}
const wl_seat_listener seatListener{onCapabilities, onSeatName};

void onKeymap(void* data, wl_keyboard*, uint32_t format, int32_t fd, uint32_t size) {
  auto& found = *static_cast<Found*>(data);
  if (format == WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1 && size > 0) {
    void* text = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (text != MAP_FAILED) {
      // The text ends with a NUL the size counts.
      found.keymap = std::string(static_cast<const char*>(text), ::strnlen(static_cast<const char*>(text), size));
      ::munmap(text, size);
    }
  }
  ::close(fd);
}
void onEnter(void*, wl_keyboard*, uint32_t, wl_surface*, wl_array*) {}
void onLeave(void*, wl_keyboard*, uint32_t, wl_surface*) {}
void onKey(void*, wl_keyboard*, uint32_t, uint32_t, uint32_t, uint32_t) {}
void onModifiers(void*, wl_keyboard*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {}
void onRepeatInfo(void*, wl_keyboard*, int32_t, int32_t) {}
const wl_keyboard_listener keyboardListener{onKeymap, onEnter, onLeave, onKey, onModifiers, onRepeatInfo};

}  // namespace

std::optional<std::string> current() {
  const char* name = std::getenv("WAYLAND_DISPLAY");
  if (name == nullptr || *name == '\0') return std::nullopt;
  wl_display* display = wl_display_connect(nullptr);
  if (display == nullptr) return std::nullopt;
  Found found;
  wl_registry* registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &registryListener, &found);
  wl_display_roundtrip(display);
  if (found.seat != nullptr) {
    wl_seat_add_listener(found.seat, &seatListener, &found);
    wl_display_roundtrip(display);
    if (found.hasKeyboard) {
      wl_keyboard* keyboard = wl_seat_get_keyboard(found.seat);
      wl_keyboard_add_listener(keyboard, &keyboardListener, &found);
      // The compositor sends the keymap as soon as the keyboard exists.
      wl_display_roundtrip(display);
      wl_keyboard_destroy(keyboard);
    }
    wl_seat_destroy(found.seat);
  }
  wl_registry_destroy(registry);
  wl_display_disconnect(display);
  return found.keymap;
}

}  // namespace vantel::WaylandKeymap
