#pragma once
// Command shortcuts that stay with the application's own menus instead of going to the iPhone.

#include <algorithm>
#include <array>
#include <string_view>

namespace vantel {
namespace MacKeyboard {

inline constexpr std::array<std::string_view, 8> reservedCommandKeys{"q", "w", ",", "m", "h", "l", "s", "r"};

// `characters`: the key's characters ignoring modifiers, lower-cased.
constexpr bool isReservedCommandKey(std::string_view characters) {
  return std::find(reservedCommandKeys.begin(), reservedCommandKeys.end(), characters) !=
         reservedCommandKeys.end();
}

// Command+Shift combinations that stay with the application while Command alone still goes to
// the iPhone: "v" pastes this computer's text (Command+V is the phone's own paste), "e" records
// the screen.
inline constexpr std::array<std::string_view, 2> reservedShiftCommandKeys{"v", "e"};

constexpr bool isReservedShiftCommandKey(std::string_view characters) {
  return std::find(reservedShiftCommandKeys.begin(), reservedShiftCommandKeys.end(), characters) !=
         reservedShiftCommandKeys.end();
}

}  // namespace MacKeyboard
}  // namespace vantel
