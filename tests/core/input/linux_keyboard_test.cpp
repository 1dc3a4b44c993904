#include <gtest/gtest.h>
#include <linux/input-event-codes.h>

#include <cstdint>
#include <optional>
#include <set>
#include <vector>

#include "core/input/linux_key_map.hpp"
#include "core/input/linux_keyboard.hpp"
#include "core/input/mac_key_code_to_hid.hpp"
#include "core/input/mac_modifier_flags.hpp"
#include "core/input/modifier_tracker.hpp"

namespace vantel {
namespace {

using MacCode = std::optional<std::uint16_t>;
using Usage = std::optional<std::uint8_t>;

struct Key {
  std::uint32_t evdev;
  MacCode mac;
  Usage usage;  // what the iPhone receives, the PC key's own usage except where noted
};

// A full 105-key PC keyboard (ISO), row by row.
// clang-format off
const std::vector<Key> pcKeyboard{
    {KEY_ESC, 53, 0x29},
    {KEY_F1, 122, 0x3A}, {KEY_F2, 120, 0x3B}, {KEY_F3, 99, 0x3C}, {KEY_F4, 118, 0x3D},
    {KEY_F5, 96, 0x3E}, {KEY_F6, 97, 0x3F}, {KEY_F7, 98, 0x40}, {KEY_F8, 100, 0x41},
    {KEY_F9, 101, 0x42}, {KEY_F10, 109, 0x43}, {KEY_F11, 103, 0x44}, {KEY_F12, 111, 0x45},
    {KEY_SYSRQ, 105, 0x68}, {KEY_SCROLLLOCK, 107, 0x69}, {KEY_PAUSE, 113, 0x6A},  // the Mac's F13...F15

    {KEY_GRAVE, 50, 0x35}, {KEY_1, 18, 0x1E}, {KEY_2, 19, 0x1F}, {KEY_3, 20, 0x20}, {KEY_4, 21, 0x21},
    {KEY_5, 23, 0x22}, {KEY_6, 22, 0x23}, {KEY_7, 26, 0x24}, {KEY_8, 28, 0x25}, {KEY_9, 25, 0x26},
    {KEY_0, 29, 0x27}, {KEY_MINUS, 27, 0x2D}, {KEY_EQUAL, 24, 0x2E}, {KEY_BACKSPACE, 51, 0x2A},

    {KEY_TAB, 48, 0x2B}, {KEY_Q, 12, 0x14}, {KEY_W, 13, 0x1A}, {KEY_E, 14, 0x08}, {KEY_R, 15, 0x15},
    {KEY_T, 17, 0x17}, {KEY_Y, 16, 0x1C}, {KEY_U, 32, 0x18}, {KEY_I, 34, 0x0C}, {KEY_O, 31, 0x12},
    {KEY_P, 35, 0x13}, {KEY_LEFTBRACE, 33, 0x2F}, {KEY_RIGHTBRACE, 30, 0x30},

    {KEY_CAPSLOCK, 57, 0x39}, {KEY_A, 0, 0x04}, {KEY_S, 1, 0x16}, {KEY_D, 2, 0x07}, {KEY_F, 3, 0x09},
    {KEY_G, 5, 0x0A}, {KEY_H, 4, 0x0B}, {KEY_J, 38, 0x0D}, {KEY_K, 40, 0x0E}, {KEY_L, 37, 0x0F},
    {KEY_SEMICOLON, 41, 0x33}, {KEY_APOSTROPHE, 39, 0x34}, {KEY_BACKSLASH, 42, 0x31}, {KEY_ENTER, 36, 0x28},

    {KEY_LEFTSHIFT, 56, 0xE1}, {KEY_102ND, 10, 0x64}, {KEY_Z, 6, 0x1D}, {KEY_X, 7, 0x1B}, {KEY_C, 8, 0x06},
    {KEY_V, 9, 0x19}, {KEY_B, 11, 0x05}, {KEY_N, 45, 0x11}, {KEY_M, 46, 0x10}, {KEY_COMMA, 43, 0x36},
    {KEY_DOT, 47, 0x37}, {KEY_SLASH, 44, 0x38}, {KEY_RIGHTSHIFT, 60, 0xE5},

    // Ctrl is the shortcut key: it reaches the iPhone as GUI (Command), Super as Control.
    {KEY_LEFTCTRL, 55, 0xE3}, {KEY_LEFTMETA, 59, 0xE0}, {KEY_LEFTALT, 58, 0xE2}, {KEY_SPACE, 49, 0x2C},
    {KEY_RIGHTALT, 61, 0xE6}, {KEY_RIGHTMETA, 62, 0xE4}, {KEY_COMPOSE, std::nullopt, std::nullopt},
    {KEY_RIGHTCTRL, 54, 0xE7},

    {KEY_INSERT, 114, 0x49}, {KEY_HOME, 115, 0x4A}, {KEY_PAGEUP, 116, 0x4B},
    {KEY_DELETE, 117, 0x4C}, {KEY_END, 119, 0x4D}, {KEY_PAGEDOWN, 121, 0x4E},
    {KEY_UP, 126, 0x52}, {KEY_LEFT, 123, 0x50}, {KEY_DOWN, 125, 0x51}, {KEY_RIGHT, 124, 0x4F},

    {KEY_NUMLOCK, 71, 0x53}, {KEY_KPSLASH, 75, 0x54}, {KEY_KPASTERISK, 67, 0x55}, {KEY_KPMINUS, 78, 0x56},
    {KEY_KP7, 89, 0x5F}, {KEY_KP8, 91, 0x60}, {KEY_KP9, 92, 0x61}, {KEY_KPPLUS, 69, 0x57},
    {KEY_KP4, 86, 0x5C}, {KEY_KP5, 87, 0x5D}, {KEY_KP6, 88, 0x5E},
    {KEY_KP1, 83, 0x59}, {KEY_KP2, 84, 0x5A}, {KEY_KP3, 85, 0x5B}, {KEY_KPENTER, 76, 0x58},
    {KEY_KP0, 82, 0x62}, {KEY_KPDOT, 65, 0x63},
};
// clang-format on

TEST(LinuxKeyMap, EveryPCKeyWithAMacCounterpartReachesTheIPhoneAsItsOwnKey) {
  std::set<std::uint32_t> codes;
  for (const Key& key : pcKeyboard) codes.insert(key.evdev);
  ASSERT_EQ(codes.size(), 105u);

  for (const Key& key : pcKeyboard) {
    SCOPED_TRACE(key.evdev);
    const MacCode mac = LinuxKeyMap::macKeyCode(key.evdev);
    EXPECT_EQ(mac, key.mac);
    EXPECT_EQ(LinuxKeyMap::macKeyCodeFromX11(key.evdev + 8), key.mac);
    // Positional codes pair with an ANSI Mac keyboard.
    EXPECT_EQ(mac ? MacKeyCodeToHID::usage(*mac, false) : std::nullopt, key.usage);
  }
}

TEST(LinuxKeyMap, KeysBeyondThePCKeyboardReachTheIPhoneAsTheirMacKeys) {
  // clang-format off
  const Key extraKeys[] = {
      {KEY_F13, 105, 0x68}, {KEY_F14, 107, 0x69}, {KEY_F15, 113, 0x6A}, {KEY_F16, 106, 0x6B},
      {KEY_F17, 64, 0x6C}, {KEY_F18, 79, 0x6D}, {KEY_F19, 80, 0x6E}, {KEY_F20, 90, 0x6F},
      {KEY_KPEQUAL, 81, 0x67},
      // Mac keys the iPhone never receives.
      {KEY_FN, 63, std::nullopt}, {KEY_VOLUMEUP, 72, std::nullopt}, {KEY_VOLUMEDOWN, 73, std::nullopt},
      {KEY_MUTE, 74, std::nullopt}, {KEY_YEN, 93, std::nullopt}, {KEY_RO, 94, std::nullopt},
      {KEY_KPJPCOMMA, 95, std::nullopt},
  };
  // clang-format on
  for (const Key& key : extraKeys) {
    SCOPED_TRACE(key.evdev);
    const MacCode mac = LinuxKeyMap::macKeyCode(key.evdev);
    EXPECT_EQ(mac, key.mac);
    EXPECT_EQ(mac ? MacKeyCodeToHID::usage(*mac, false) : std::nullopt, key.usage);
  }
}

TEST(LinuxKeyMap, KeysWithoutAMacCounterpartMapToNothing) {
  const std::uint32_t unmapped[] = {KEY_RESERVED, KEY_COMPOSE, KEY_POWER,   KEY_SLEEP,
                                    KEY_BRIGHTNESSUP, KEY_KPCOMMA, KEY_MAX, 0xFFFF'FFFF};
  for (std::uint32_t code : unmapped) {
    EXPECT_EQ(LinuxKeyMap::macKeyCode(code), std::nullopt) << code;
  }
  for (std::uint32_t x11 : {0u, 7u}) EXPECT_EQ(LinuxKeyMap::macKeyCodeFromX11(x11), std::nullopt) << x11;
}

TEST(ModifierTracker, FollowsEachModifierKeyAndTogglesCapsLock) {
  using namespace MacModifierFlags;
  struct Step {
    const char* name;
    std::uint16_t keyCode;
    bool pressed;
    std::optional<std::uint64_t> flags;
  };
  const Step steps[] = {
      {"left Command down", 55, true, 0x0008 | commandMask},
      {"right Command down", 54, true, 0x0018 | commandMask},
      {"left Command up, right still down", 55, false, 0x0010 | commandMask},
      {"repeated press changes nothing", 54, true, std::nullopt},
      {"right Shift down", 60, true, 0x0014 | commandMask | shiftMask},
      {"right Command up", 54, false, 0x0004 | shiftMask},
      {"release never pressed changes nothing", 59, false, std::nullopt},
      {"Caps Lock locks", 57, true, 0x0004 | shiftMask | capsLockMask},
      {"its release reports nothing", 57, false, std::nullopt},
      {"right Shift up", 60, false, capsLockMask},
      {"right Control and left Option", 62, true, 0x2000 | controlMask | capsLockMask},
      {"", 58, true, 0x2020 | controlMask | optionMask | capsLockMask},
      {"other keys are not modifiers", 0, true, std::nullopt},
      {"Caps Lock unlocks", 57, true, 0x2020 | controlMask | optionMask},
  };
  ModifierTracker tracker;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    const std::uint64_t before = tracker.rawFlags();
    const auto flags = tracker.update(step.keyCode, step.pressed);
    EXPECT_EQ(flags, step.flags);
    EXPECT_EQ(tracker.rawFlags(), flags.value_or(before));
    // What the session asks of every flags-changed event.
    if (flags && deviceMask(step.keyCode)) {
      EXPECT_EQ(isDown(step.keyCode, *flags), step.pressed);
    }
  }
}

TEST(ModifierTracker, FocusLossForgetsHeldKeysButNotTheLock) {
  ModifierTracker tracker;
  tracker.update(57, true);
  tracker.update(56, true);
  tracker.releaseAll();
  EXPECT_EQ(tracker.rawFlags(), MacModifierFlags::capsLockMask);
  EXPECT_TRUE(tracker.isCapsLocked());
  EXPECT_EQ(tracker.update(56, false), std::nullopt);
}

TEST(LinuxKeyboard, TurnsLinuxEventsIntoTheEventsAMacWouldSend) {
  using Type = MacKeyEvent::Type;
  using namespace MacModifierFlags;
  struct Step {
    std::uint32_t evdev;
    bool pressed, autoRepeat;
    std::optional<std::string> characters;
    std::optional<MacKeyEvent> expected;
  };
  const std::uint64_t ctrlShift = 0x000A | commandMask | shiftMask;
  const Step steps[] = {
      {KEY_LEFTCTRL, true, false, std::nullopt, MacKeyEvent{Type::flagsChanged, 55, 0x0008 | commandMask, {}, false}},
      {KEY_LEFTCTRL, true, true, std::nullopt, std::nullopt},  // a repeating modifier reports nothing
      {KEY_LEFTSHIFT, true, false, std::nullopt, MacKeyEvent{Type::flagsChanged, 56, ctrlShift, {}, false}},
      {KEY_H, true, false, "\x08", MacKeyEvent{Type::keyDown, 4, ctrlShift, "\x08", false}},
      {KEY_H, false, true, "\x08", std::nullopt},  // X11 auto-repeat's release
      {KEY_H, true, true, "\x08", MacKeyEvent{Type::keyDown, 4, ctrlShift, "\x08", true}},
      {KEY_H, false, false, "\x08", MacKeyEvent{Type::keyUp, 4, ctrlShift, "\x08", false}},
      {KEY_COMPOSE, true, false, std::nullopt, std::nullopt},
      {KEY_LEFTSHIFT, false, false, std::nullopt, MacKeyEvent{Type::flagsChanged, 56, 0x0008 | commandMask, {}, false}},
      {KEY_LEFTCTRL, false, false, std::nullopt, MacKeyEvent{Type::flagsChanged, 55, 0, {}, false}},
      {KEY_CAPSLOCK, true, false, std::nullopt, MacKeyEvent{Type::flagsChanged, 57, capsLockMask, {}, false}},
      {KEY_CAPSLOCK, false, false, std::nullopt, std::nullopt},
      {KEY_A, true, false, "A", MacKeyEvent{Type::keyDown, 0, capsLockMask, "A", false}},
  };
  LinuxKeyboard keyboard;
  for (std::size_t i = 0; i < std::size(steps); ++i) {
    const Step& step = steps[i];
    EXPECT_EQ(keyboard.event(step.evdev, step.pressed, step.autoRepeat, step.characters), step.expected)
        << "step " << i;
  }
}

TEST(LinuxKeyboard, CharactersIgnoringModifiersComeFromTheKeyItself) {
  struct Case {
    std::uint32_t evdev;
    std::optional<std::string> characters;
    std::uint32_t key;  // the layout's character code
    std::optional<std::string> ignoringModifiers;
  };
  const Case cases[] = {
      {KEY_Q, "\x11", 'Q', "q"},        // Ctrl+Q, the shortcut key held
      {KEY_A, "\x11", 'Q', "q"},        // the same key where a French layout has it
      {KEY_M, "\r", ',', ","},
      {KEY_2, "\xc3\xa9", 0xC9, "\xc3\xa9"},  // é, upper-case in the key code
      {KEY_5, "(", '(', "("},
      {KEY_F1, std::nullopt, 0x01000030, std::nullopt},  // a function key has no character
      {KEY_ENTER, "\r", 0x01000004, std::nullopt},
      {KEY_H, "\x08", 0, std::nullopt},  // unknown
  };
  LinuxKeyboard keyboard;
  ASSERT_TRUE(keyboard.event(KEY_LEFTCTRL, true, false, std::nullopt));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.evdev);
    const auto event = keyboard.event(c.evdev, true, false, c.characters, c.key);
    ASSERT_TRUE(event);
    EXPECT_EQ(event->characters, c.characters);
    EXPECT_EQ(event->charactersIgnoringModifiers, c.ignoringModifiers);
  }
  for (std::uint32_t nothing : {0x7Fu, 0x9Fu, 0xD800u, 0x110000u}) EXPECT_EQ(LinuxKeyMap::unshiftedCharacters(nothing), std::nullopt);
  EXPECT_EQ(LinuxKeyMap::unshiftedCharacters(0xD7), "\xc3\x97");  // × has no lower case
  EXPECT_EQ(LinuxKeyMap::unshiftedCharacters(0x20AC), "\xe2\x82\xac");
  EXPECT_EQ(LinuxKeyMap::unshiftedCharacters(0x1F600), "\xf0\x9f\x98\x80");
}

}  // namespace
}  // namespace vantel
