#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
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

TEST(MacKeyCodeToHID, EveryTabledKeyHasItsUsageAndNoOtherCodeHasOne) {
  // Key code to usage, all 110 keys.
  // clang-format off
  const std::map<std::uint16_t, std::uint8_t> table{
      {0, 0x04}, {1, 0x16}, {2, 0x07}, {3, 0x09}, {4, 0x0B}, {5, 0x0A}, {6, 0x1D}, {7, 0x1B}, {8, 0x06},
      {9, 0x19}, {10, 0x64}, {11, 0x05}, {12, 0x14}, {13, 0x1A}, {14, 0x08}, {15, 0x15}, {16, 0x1C},
      {17, 0x17}, {18, 0x1E}, {19, 0x1F}, {20, 0x20}, {21, 0x21}, {22, 0x23}, {23, 0x22}, {24, 0x2E},
      {25, 0x26}, {26, 0x24}, {27, 0x2D}, {28, 0x25}, {29, 0x27}, {30, 0x30}, {31, 0x12}, {32, 0x18},
      {33, 0x2F}, {34, 0x0C}, {35, 0x13}, {36, 0x28}, {37, 0x0F}, {38, 0x0D}, {39, 0x34}, {40, 0x0E},
      {41, 0x33}, {42, 0x31}, {43, 0x36}, {44, 0x38}, {45, 0x11}, {46, 0x10}, {47, 0x37}, {48, 0x2B},
      {49, 0x2C}, {50, 0x35}, {51, 0x2A}, {53, 0x29}, {54, 0xE7}, {55, 0xE3}, {56, 0xE1}, {57, 0x39},
      {58, 0xE2}, {59, 0xE0}, {60, 0xE5}, {61, 0xE6}, {62, 0xE4}, {64, 0x6C}, {65, 0x63}, {67, 0x55},
      {69, 0x57}, {71, 0x53}, {75, 0x54}, {76, 0x58}, {78, 0x56}, {79, 0x6D}, {80, 0x6E}, {81, 0x67},
      {82, 0x62}, {83, 0x59}, {84, 0x5A}, {85, 0x5B}, {86, 0x5C}, {87, 0x5D}, {88, 0x5E}, {89, 0x5F},
      {90, 0x6F}, {91, 0x60}, {92, 0x61}, {96, 0x3E}, {97, 0x3F}, {98, 0x40}, {99, 0x3C}, {100, 0x41},
      {101, 0x42}, {103, 0x44}, {105, 0x68}, {106, 0x6B}, {107, 0x69}, {109, 0x43}, {111, 0x45}, {113, 0x6A},
      {114, 0x49}, {115, 0x4A}, {116, 0x4B}, {117, 0x4C}, {118, 0x3D}, {119, 0x4D}, {120, 0x3B}, {121, 0x4E},
      {122, 0x3A}, {123, 0x50}, {124, 0x4F}, {125, 0x51}, {126, 0x52}
  };
  // clang-format on
  ASSERT_EQ(table.size(), 110u);
  for (std::uint32_t code = 0; code <= 0xFFFF; ++code) {
    const auto found = table.find(static_cast<std::uint16_t>(code));
    const Usage expected = found == table.end() ? std::nullopt : Usage(found->second);
    ASSERT_EQ(MacKeyCodeToHID::usage(static_cast<std::uint16_t>(code), false), expected) << "key code " << code;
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
  for (const char* key : {"v", "e"}) {
    EXPECT_TRUE(MacKeyboard::isReservedShiftCommandKey(key)) << key;
    EXPECT_FALSE(MacKeyboard::isReservedCommandKey(key)) << key << " alone goes to the phone";
  }
  for (const char* key : {"c", "v", "Q", "", "qq"}) EXPECT_FALSE(MacKeyboard::isReservedCommandKey(key)) << key;
}

}  // namespace
}  // namespace vantel
