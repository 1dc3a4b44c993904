#pragma once
// Follows the host's modifier keys (Mac key codes) through their presses and releases and
// gives the raw modifier flags the Mac would put on its events: the device-dependent bit of
// each key held, the device-independent bit of each kind held, and Caps Lock's lock state.
// Caps Lock works as on the Mac: each press toggles the lock, releases report nothing.

#include <cstdint>
#include <optional>

namespace vantel {

class ModifierTracker {
 public:
  static constexpr std::uint16_t capsLockKeyCode = 57;

  // The eight modifier keys and Caps Lock.
  static bool isModifierKey(std::uint16_t keyCode);

  // The new raw flags when the Mac would report a flags-changed event for this key; none for
  // other keys and for a press or release that changes nothing (a repeat, a lost release).
  std::optional<std::uint64_t> update(std::uint16_t keyCode, bool pressed);

  std::uint64_t rawFlags() const;
  bool isCapsLocked() const { return capsLocked_; }

  // After focus loss the releases never arrive: forget held keys, keep the lock state.
  void releaseAll() { deviceBits_ = 0; }

 private:
  std::uint64_t deviceBits_ = 0;
  bool capsLocked_ = false;
};

}  // namespace vantel
