#include "core/hid/keyboard_state.hpp"

#include <algorithm>

namespace vantel {

std::optional<std::uint8_t> KeyboardState::modifierBit(std::uint8_t usage) {
  if ((usage & 0xF8) != 0xE0) return std::nullopt;
  return static_cast<std::uint8_t>(1u << (usage & 7));
}

bool KeyboardState::set(std::uint8_t usage, bool down) {
  if (auto bit = modifierBit(usage)) {
    const auto before = modifiers;
    modifiers = static_cast<std::uint8_t>(down ? modifiers | *bit : modifiers & ~*bit);
    return modifiers != before;
  }
  if (usage == 0) return false;
  const auto found = std::find(keys.begin(), keys.end(), usage);
  if (!down) {
    if (found == keys.end()) return false;
    keys.erase(found);
    return true;
  }
  if (found != keys.end()) return false;
  if (keys.size() >= 6) keys.erase(keys.begin());
  keys.push_back(usage);
  return true;
}

bool KeyboardState::releaseAll() {
  const bool wasDown = !isEmpty();
  modifiers = 0;
  keys.clear();
  return wasDown;
}

}  // namespace vantel
