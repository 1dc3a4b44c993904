#include "sim/phone_keyboard.hpp"

#include <utility>

namespace vantel {
std::optional<std::string> PhoneKeyboard::type(std::uint8_t usage, bool shift, bool option, bool capsLock) {
  const LayoutKeys::Key* key = LayoutKeys::key(layout_, usage);
  if (key == nullptr) return std::nullopt;
  std::string typed(LayoutKeys::level(*key, shift, option));
  // Caps Lock works as Shift on letters only.
  const bool letter = key->plain[0] >= 'a' && key->plain[0] <= 'z' && key->plain[1] == '\0';
  if (letter && !option) typed = LayoutKeys::level(*key, shift != capsLock, false);
  if (typed.starts_with(LayoutKeys::deadPrefix)) {
    const std::string accent = typed.substr(LayoutKeys::deadPrefix.size());
    // A second dead key types the first accent.
    std::string out = std::exchange(pendingAccent_, accent);
    if (!out.empty()) {
      pendingAccent_.clear();
      return out;
    }
    return std::string();
  }
  if (typed.empty()) return typed;
  if (!pendingAccent_.empty()) return LayoutKeys::compose(std::exchange(pendingAccent_, std::string()), typed);
  return typed;
}

}  // namespace vantel
