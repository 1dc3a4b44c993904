/*
 * Translates host key input into Mac terms. A fixed table pairs each Linux evdev code with a Mac
 * virtual key code and is searched linearly; X11 codes are first shifted down by 8.
 * unshiftedCharacters separately turns a Unicode key character into lower-case UTF-8 text. Several
 * PC keys share a Mac code, as Print Screen does with F13, so the mapping cannot be run backwards.
 */
#include "core/input/linux_key_map.hpp"

#include <linux/input-event-codes.h>

#include <algorithm>
#include <array>

namespace vantel {
namespace LinuxKeyMap {
namespace {

// One row: the evdev code that is looked up and the Mac code returned for it.
struct Entry {
  std::uint16_t evdev;
  std::uint16_t mac;
};

// clang-format off
constexpr std::array entries{
    Entry{KEY_ESC, 53},
    Entry{KEY_F1, 122}, Entry{KEY_F2, 120}, Entry{KEY_F3, 99},  Entry{KEY_F4, 118},
    Entry{KEY_F5, 96},  Entry{KEY_F6, 97},  Entry{KEY_F7, 98},  Entry{KEY_F8, 100},
    Entry{KEY_F9, 101}, Entry{KEY_F10, 109}, Entry{KEY_F11, 103}, Entry{KEY_F12, 111},
    Entry{KEY_F13, 105}, Entry{KEY_F14, 107}, Entry{KEY_F15, 113}, Entry{KEY_F16, 106},
    Entry{KEY_F17, 64}, Entry{KEY_F18, 79}, Entry{KEY_F19, 80}, Entry{KEY_F20, 90},
    // The Mac reads these three PC keys as F13, F14 and F15, which sit there on its own
    // extended keyboards.
    Entry{KEY_SYSRQ, 105}, Entry{KEY_SCROLLLOCK, 107}, Entry{KEY_PAUSE, 113},

    Entry{KEY_GRAVE, 50}, Entry{KEY_1, 18}, Entry{KEY_2, 19}, Entry{KEY_3, 20}, Entry{KEY_4, 21},
    Entry{KEY_5, 23}, Entry{KEY_6, 22}, Entry{KEY_7, 26}, Entry{KEY_8, 28}, Entry{KEY_9, 25},
    Entry{KEY_0, 29}, Entry{KEY_MINUS, 27}, Entry{KEY_EQUAL, 24}, Entry{KEY_BACKSPACE, 51},

    Entry{KEY_TAB, 48}, Entry{KEY_Q, 12}, Entry{KEY_W, 13}, Entry{KEY_E, 14}, Entry{KEY_R, 15},
    Entry{KEY_T, 17}, Entry{KEY_Y, 16}, Entry{KEY_U, 32}, Entry{KEY_I, 34}, Entry{KEY_O, 31},
    Entry{KEY_P, 35}, Entry{KEY_LEFTBRACE, 33}, Entry{KEY_RIGHTBRACE, 30},

    Entry{KEY_CAPSLOCK, 57}, Entry{KEY_A, 0}, Entry{KEY_S, 1}, Entry{KEY_D, 2}, Entry{KEY_F, 3},
    Entry{KEY_G, 5}, Entry{KEY_H, 4}, Entry{KEY_J, 38}, Entry{KEY_K, 40}, Entry{KEY_L, 37},
    Entry{KEY_SEMICOLON, 41}, Entry{KEY_APOSTROPHE, 39}, Entry{KEY_BACKSLASH, 42}, Entry{KEY_ENTER, 36},

    Entry{KEY_LEFTSHIFT, 56}, Entry{KEY_102ND, 10}, Entry{KEY_Z, 6}, Entry{KEY_X, 7}, Entry{KEY_C, 8},
    Entry{KEY_V, 9}, Entry{KEY_B, 11}, Entry{KEY_N, 45}, Entry{KEY_M, 46}, Entry{KEY_COMMA, 43},
    Entry{KEY_DOT, 47}, Entry{KEY_SLASH, 44}, Entry{KEY_RIGHTSHIFT, 60},

    Entry{KEY_LEFTCTRL, 55}, Entry{KEY_RIGHTCTRL, 54},   // Command
    Entry{KEY_LEFTMETA, 59}, Entry{KEY_RIGHTMETA, 62},   // Control
    Entry{KEY_LEFTALT, 58}, Entry{KEY_RIGHTALT, 61},     // Option
    Entry{KEY_SPACE, 49}, Entry{KEY_FN, 63},

    Entry{KEY_INSERT, 114},  // Help on the Mac, which holds Insert's place
    Entry{KEY_HOME, 115}, Entry{KEY_PAGEUP, 116}, Entry{KEY_DELETE, 117}, Entry{KEY_END, 119},
    Entry{KEY_PAGEDOWN, 121},
    Entry{KEY_LEFT, 123}, Entry{KEY_RIGHT, 124}, Entry{KEY_DOWN, 125}, Entry{KEY_UP, 126},

    Entry{KEY_NUMLOCK, 71},  // Clear on the Mac
    Entry{KEY_KPSLASH, 75}, Entry{KEY_KPASTERISK, 67}, Entry{KEY_KPMINUS, 78}, Entry{KEY_KPPLUS, 69},
    Entry{KEY_KPENTER, 76}, Entry{KEY_KPDOT, 65}, Entry{KEY_KPEQUAL, 81},
    Entry{KEY_KP0, 82}, Entry{KEY_KP1, 83}, Entry{KEY_KP2, 84}, Entry{KEY_KP3, 85}, Entry{KEY_KP4, 86},
    Entry{KEY_KP5, 87}, Entry{KEY_KP6, 88}, Entry{KEY_KP7, 89}, Entry{KEY_KP8, 91}, Entry{KEY_KP9, 92},

    Entry{KEY_VOLUMEUP, 72}, Entry{KEY_VOLUMEDOWN, 73}, Entry{KEY_MUTE, 74},
    Entry{KEY_YEN, 93}, Entry{KEY_RO, 94}, Entry{KEY_KPJPCOMMA, 95},
};
// clang-format on

constexpr bool evdevCodesAreUnique() {
  // The rows are compared pairwise at compile time. A repeated evdev code would leave every lookup
  // returning only its first row, so the static_assert below fails the build instead. Mac codes
  // may repeat, as 105, 107 and 113 do.
  for (std::size_t i = 0; i < entries.size(); ++i) {
    for (std::size_t j = i + 1; j < entries.size(); ++j) {
      if (entries[i].evdev == entries[j].evdev) return false;
    }
  }
  return true;
}
static_assert(evdevCodesAreUnique());

constexpr std::uint32_t x11Offset = 8;

}  // namespace

std::optional<std::uint16_t> macKeyCode(std::uint32_t evdevCode) {
  const auto* found = std::find_if(entries.begin(), entries.end(),
                                   [evdevCode](const Entry& entry) { return entry.evdev == evdevCode; });
  if (found == entries.end()) return std::nullopt;
  return found->mac;
}

std::optional<std::uint16_t> macKeyCodeFromX11(std::uint32_t x11KeyCode) {
  // Codes below 8 are rejected because the unsigned subtraction would otherwise wrap round to a
  // huge evdev code.
  if (x11KeyCode < x11Offset) return std::nullopt;
  return macKeyCode(x11KeyCode - x11Offset);
}

std::optional<std::string> unshiftedCharacters(std::uint32_t key) {
  // Control characters, surrogates and code points beyond Unicode (Qt's function keys).
  if (key < 0x20 || (key >= 0x7F && key < 0xA0) || (key >= 0xD800 && key < 0xE000) || key > 0x10FFFF) {
    return std::nullopt;
  }
  // Upper-case letters of ASCII and Latin-1, the ones a keyboard label carries; not × (0xD7).
  if ((key >= 'A' && key <= 'Z') || (key >= 0xC0 && key <= 0xDE && key != 0xD7)) key += 0x20;
  std::string text;
  // UTF-8 encoding by scalar size, one to four bytes; the checks above leave only scalars that
  // UTF-8 can encode.
  if (key < 0x80) {
    text.push_back(static_cast<char>(key));
  } else if (key < 0x800) {
    // For example é (0xE9): 0xE9 >> 6 = 3 gives 0xC3, and 0xE9 & 0x3F = 0x29 gives 0xA9.
    text.push_back(static_cast<char>(0xC0 | (key >> 6)));
    text.push_back(static_cast<char>(0x80 | (key & 0x3F)));
  } else if (key < 0x10000) {
    // For example € (0x20AC): 0xE2 from the top bits, then 0x82 from bits 6 to 11 and 0xAC from
    // bits 0 to 5.
    text.push_back(static_cast<char>(0xE0 | (key >> 12)));
    text.push_back(static_cast<char>(0x80 | ((key >> 6) & 0x3F)));
    text.push_back(static_cast<char>(0x80 | (key & 0x3F)));
  } else {
    // Scalars of at most 0x10FFFF shift down to at most 4 here, so the lead byte stays between
    // 0xF0 and 0xF4.
    text.push_back(static_cast<char>(0xF0 | (key >> 18)));
    text.push_back(static_cast<char>(0x80 | ((key >> 12) & 0x3F)));
    text.push_back(static_cast<char>(0x80 | ((key >> 6) & 0x3F)));
    text.push_back(static_cast<char>(0x80 | (key & 0x3F)));
  }
  return text;
}

}  // namespace LinuxKeyMap
}  // namespace vantel
