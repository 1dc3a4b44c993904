#include "sim/phone_keyboard.hpp"

#include <utility>

namespace vantel {
std::optional<std::string> PhoneKeyboard::type(std::uint8_t usage, bool shift, bool option, bool capsLock) {
  const LayoutKeys::Key* key = LayoutKeys::key(layout_, usage);
  if (key == nullptr) return std::nullopt;
  // Caps Lock capitalises letters only, accented ones included.
  std::string typed(capsLock && !option ? LayoutKeys::capsLockLevel(*key, shift)
                                        : LayoutKeys::level(*key, shift, option));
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
