#pragma once
// The virtual iPhone's hardware keyboard layouts. A Bluetooth keyboard sends key positions;
// the phone turns them into characters with the layout chosen in its settings (Réglages >
// Général > Clavier > Clavier physique), here the same tables the session checks typed text
// with (core/input/layout_keys). A dead key types nothing and puts its accent on the next
// letter, or types the accent itself before any other key.

#include <cstdint>
#include <optional>
#include <string>

#include "core/input/layout_keys.hpp"

namespace vantel {

using PhoneKeyboardLayout = KeyLayout;

class PhoneKeyboard {
 public:
  explicit PhoneKeyboard(PhoneKeyboardLayout layout = PhoneKeyboardLayout::us) : layout_(layout) {}

  PhoneKeyboardLayout layout() const { return layout_; }

  // What a key press types: none for keys that type no character (Return, the arrows, an
  // unknown key: the caller names them); "" for a dead key, which waits for the next key.
  std::optional<std::string> type(std::uint8_t usage, bool shift, bool option, bool capsLock);

 private:
  PhoneKeyboardLayout layout_;
  // The accent of the dead key pressed last, UTF-8; empty when none waits.
  std::string pendingAccent_;
};

}  // namespace vantel
