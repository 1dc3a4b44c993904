#pragma once
// The Mac's raw modifier flags of a key event: one device-dependent bit per modifier key, so
// that left and right Shift, Control, Option and Command stay apart, plus the
// device-independent bits that say "some Shift", "some Command" and so on.

#include <array>
#include <cstdint>
#include <optional>

namespace vantel {
namespace MacModifierFlags {

struct DeviceMask {
  std::uint16_t keyCode;
  std::uint64_t mask;
};

inline constexpr std::array<DeviceMask, 8> deviceMasks{{
    {59, 0x0001},  // left Control
    {56, 0x0002},  // left Shift
    {60, 0x0004},  // right Shift
    {55, 0x0008},  // left Command
    {54, 0x0010},  // right Command
    {58, 0x0020},  // left Option
    {61, 0x0040},  // right Option
    {62, 0x2000},  // right Control
}};

// Device-independent bits.
inline constexpr std::uint64_t capsLockMask = 0x010000;
inline constexpr std::uint64_t shiftMask = 0x020000;
inline constexpr std::uint64_t controlMask = 0x040000;
inline constexpr std::uint64_t optionMask = 0x080000;
inline constexpr std::uint64_t commandMask = 0x100000;

constexpr std::optional<std::uint64_t> deviceMask(std::uint16_t keyCode) {
  for (const DeviceMask& entry : deviceMasks) {
    if (entry.keyCode == keyCode) return entry.mask;
  }
  return std::nullopt;
}

// Whether that modifier key is down; none for every other key, Caps Lock and Function included.
constexpr std::optional<bool> isDown(std::uint16_t keyCode, std::uint64_t rawFlags) {
  const auto mask = deviceMask(keyCode);
  if (!mask) return std::nullopt;
  return (rawFlags & *mask) != 0;
}

}  // namespace MacModifierFlags
}  // namespace vantel
