#pragma once
// Command shortcuts that stay with the application's own menus instead of going to the iPhone.

#include <algorithm>
#include <array>
#include <string_view>

namespace vantel {
namespace MacKeyboard {

// "e": Ctrl+Maj+E records the screen.
inline constexpr std::array<std::string_view, 9> reservedCommandKeys{"q", "w", ",", "m", "h", "l", "s", "r", "e"};

// `characters`: the key's characters ignoring modifiers, lower-cased.
constexpr bool isReservedCommandKey(std::string_view characters) {
  return std::find(reservedCommandKeys.begin(), reservedCommandKeys.end(), characters) !=
         reservedCommandKeys.end();
}

}  // namespace MacKeyboard
}  // namespace vantel
