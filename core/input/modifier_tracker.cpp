/*
 * Keeps the held modifier keys as device-dependent bits and Caps Lock as a toggle; update changes
 * them per key event, and rawFlags adds the kind bit for each kind with either of its keys held.
 */
#include "core/input/modifier_tracker.hpp"

#include <array>

#include "core/input/mac_modifier_flags.hpp"

namespace vantel {
namespace {

using namespace MacModifierFlags;

struct Kind {
  std::uint64_t deviceBits;  // its left and right key
  std::uint64_t flag;
};

constexpr std::uint64_t keys(std::uint16_t left, std::uint16_t right) {
  return deviceMask(left).value_or(0) | deviceMask(right).value_or(0);
}

constexpr std::array<Kind, 4> kinds{{
    {keys(59, 62), controlMask},
    {keys(56, 60), shiftMask},
    {keys(55, 54), commandMask},
    {keys(58, 61), optionMask},
}};
// The four kinds together cover all eight device masks: 0x7F from seven keys plus 0x2000 from
// right Control.
static_assert((kinds[0].deviceBits | kinds[1].deviceBits | kinds[2].deviceBits | kinds[3].deviceBits) ==
              0x207F);

}  // namespace

bool ModifierTracker::isModifierKey(std::uint16_t keyCode) {
  return keyCode == capsLockKeyCode || deviceMask(keyCode).has_value();
}

std::optional<std::uint64_t> ModifierTracker::update(std::uint16_t keyCode, bool pressed) {
  if (keyCode == capsLockKeyCode) {
    if (!pressed) return std::nullopt;
    capsLocked_ = !capsLocked_;
    return rawFlags();
  }
  const auto mask = deviceMask(keyCode);
  if (!mask) return std::nullopt;
  const std::uint64_t bits = pressed ? (deviceBits_ | *mask) : (deviceBits_ & ~*mask);
  // Pressing a key already held, or releasing one not held, leaves the bits unchanged, so no
  // flags-changed event is reported.
  if (bits == deviceBits_) return std::nullopt;
  deviceBits_ = bits;
  return rawFlags();
}

std::uint64_t ModifierTracker::rawFlags() const {
  std::uint64_t flags = deviceBits_;
  for (const Kind& kind : kinds) {
    // Either side sets the kind bit: left Shift alone (0x0002) gives 0x0002 | 0x020000.
    if ((deviceBits_ & kind.deviceBits) != 0) flags |= kind.flag;
  }
  if (capsLocked_) flags |= capsLockMask;
  return flags;
}

}  // namespace vantel
