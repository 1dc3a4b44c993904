#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <set>
#include <string>

#include "core/input/key_mapper.hpp"
#include "core/input/mac_key_code_to_hid.hpp"
#include "core/input/mac_keyboard.hpp"
#include "core/input/mac_modifier_flags.hpp"

namespace vantel {
namespace {

using Usage = std::optional<std::uint8_t>;

TEST(MacKeyCodeToHID, LooksUpUsagesWithTheISOSwap) {
  struct Case {
    std::uint16_t keyCode;
    Usage ansi, iso;
  };
  const Case cases[] = {
      {0, 0x04, 0x04},          // A
      {10, 0x64, 0x35},         // the two keys that trade places on ISO keyboards
      {50, 0x35, 0x64},
      {57, MacKeyCodeToHID::capsLock, MacKeyCodeToHID::capsLock},
      {36, 0x28, 0x28},         // Return
      {76, 0x58, 0x58},         // keypad Enter
      {126, 0x52, 0x52},        // Up Arrow
      {52, std::nullopt, std::nullopt},
      {63, std::nullopt, std::nullopt},  // Function
      {127, std::nullopt, std::nullopt},
      {0xFFFF, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keyCode);
    EXPECT_EQ(MacKeyCodeToHID::usage(c.keyCode, false), c.ansi);
    EXPECT_EQ(MacKeyCodeToHID::usage(c.keyCode, true), c.iso);
  }
}

TEST(MacKeyCodeToHID, EveryTabledKeyHasItsOwnUsageAndNoOtherCodeHasOne) {
  std::set<std::uint8_t> usages;
  int mapped = 0;
  for (std::uint32_t code = 0; code <= 0xFFFF; ++code) {
    const auto usage = MacKeyCodeToHID::usage(static_cast<std::uint16_t>(code), false);
    if (!usage) continue;
    ++mapped;
    EXPECT_TRUE(usages.insert(*usage).second) << "usage " << int{*usage} << " twice";
  }
  EXPECT_EQ(mapped, 110);
  for (std::uint16_t missing : {52, 63, 66, 68, 70, 72, 73, 74, 77, 93, 94, 95, 102, 104, 108, 110, 112}) {
    EXPECT_EQ(MacKeyCodeToHID::usage(missing, false), std::nullopt) << missing;
  }
}

TEST(MacKeyCodeToHID, ModifiersAreTheEightUsagesFromE0) {
  for (int usage = 0; usage <= 0xFF; ++usage) {
    EXPECT_EQ(MacKeyCodeToHID::isModifier(static_cast<std::uint8_t>(usage)), usage >= 0xE0 && usage <= 0xE7)
        << usage;
  }
}

TEST(MacModifierFlags, TellsEachModifierKeyApart) {
  const std::uint64_t rightShiftOnly = 0x0004 | MacModifierFlags::shiftMask;
  struct Case {
    std::uint16_t keyCode;
    std::uint64_t flags;
    std::optional<bool> down;
  };
  const Case cases[] = {
      {60, rightShiftOnly, true},          {56, rightShiftOnly, false},  // right vs left Shift
      {62, 0x2000, true},                  {59, 0x2000, false},          // right vs left Control
      {55, 0x0008, true},                  {54, 0x0008, false},          // left vs right Command
      {61, 0x0040, true},                  {58, 0x0040, false},          // right vs left Option
      {55, MacModifierFlags::commandMask, false},  // only the device bit counts
      {57, ~std::uint64_t{0}, std::nullopt},  // Caps Lock
      {63, ~std::uint64_t{0}, std::nullopt},  // Function
      {0, ~std::uint64_t{0}, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MacModifierFlags::isDown(c.keyCode, c.flags), c.down) << c.keyCode << " " << c.flags;
  }
}

TEST(KeyMapper, TypesTextOnlyForTypingKeys) {
  using Text = std::optional<std::string>;
  struct Case {
    const char* name;
    std::uint16_t keyCode;
    std::optional<std::string> characters;
    bool command, control;
    Text expected;
  };
  const Case cases[] = {
      {"Return", 36, "\r", false, false, "\n"},
      {"keypad Enter", 76, "\x03", false, false, "\n"},
      {"Tab", 48, "\t", false, false, "\t"},
      {"Delete", 51, "\x7F", false, false, "\x7F"},
      {"Escape", 53, "\x1B", false, false, std::nullopt},
      {"letter", 0, "a", false, false, "a"},
      {"accented letter", 0, "\xC3\xA9", false, false, "\xC3\xA9"},
      {"dead key then letter", 14, "\xC2\xB4" "e", false, false, "\xC2\xB4" "e"},
      {"emoji", 0, "\xF0\x9F\x98\x80", false, false, "\xF0\x9F\x98\x80"},
      {"Command shortcut", 0, "a", true, false, std::nullopt},
      {"Control shortcut", 36, "\r", false, true, std::nullopt},
      {"left arrow", 123, "\xEF\x9C\x82", false, false, std::nullopt},        // U+F702
      {"last function-key scalar", 0, "\xEF\xA3\xBF", false, false, std::nullopt},  // U+F8FF
      {"just outside them", 0, "\xEF\x9B\xBF", false, false, "\xEF\x9B\xBF"},     // U+F6FF (private use)
      {"control character", 0, "\x01", false, false, std::nullopt},
      {"format characters dropped", 0, "a\xE2\x80\x8B" "b\xEF\xBB\xBF", false, false, "ab"},  // ZWSP, BOM
      {"C1 control dropped", 0, "\xC2\x85x", false, false, "x"},
      {"invalid UTF-8 dropped", 0, "a\xFF" "b", false, false, "ab"},
      {"no characters", 0, std::nullopt, false, false, std::nullopt},
      {"empty characters", 0, "", false, false, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(KeyMapper::text(c.keyCode, c.characters, c.command, c.control), c.expected);
  }
}

TEST(MacKeyboard, ReservesTheApplicationsOwnCommandKeys) {
  for (const char* key : {"q", "w", ",", "m", "h", "l", "s", "r"}) EXPECT_TRUE(MacKeyboard::isReservedCommandKey(key)) << key;
  for (const char* key : {"c", "v", "Q", "", "qq"}) EXPECT_FALSE(MacKeyboard::isReservedCommandKey(key)) << key;
}

}  // namespace
}  // namespace vantel
