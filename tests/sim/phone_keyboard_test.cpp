#include "sim/phone_keyboard.hpp"

#include "core/input/paste_planner.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace vantel {
namespace {

struct Press {
  std::uint8_t usage;
  bool shift = false;
  bool option = false;
};
Press shifted(std::uint8_t usage) { return {usage, true, false}; }
Press option(std::uint8_t usage) { return {usage, false, true}; }
Press shiftOption(std::uint8_t usage) { return {usage, true, true}; }

std::string typeAll(PhoneKeyboardLayout layout, const std::vector<Press>& presses, bool capsLock = false) {
  PhoneKeyboard keyboard(layout);
  std::string text;
  for (const Press& p : presses) text += keyboard.type(p.usage, p.shift, p.option, capsLock).value_or("<key>");
  return text;
}

using L = PhoneKeyboardLayout;

// The same positions give each layout's own characters; the tables were checked against the
// keyboards' printed legends.
TEST(PhoneKeyboard, EachLayoutTurnsPositionsIntoItsOwnCharacters) {
  struct Case {
    const char* what;
    L layout;
    std::vector<Press> presses;
    std::string expected;
  };
  const std::vector<Press> topLeftLetters{{0x14}, {0x1A}, {0x08}, {0x15}, {0x17}, {0x1C}};
  const std::vector<Press> digitRow{{0x1E}, {0x1F}, {0x20}, {0x21}, {0x22}, {0x23}, {0x24}, {0x25}, {0x26}, {0x27}};
  const Case cases[] = {
      {"US letters", L::us, topLeftLetters, "qwerty"},
      {"French letters", L::frenchAzerty, topLeftLetters, "azerty"},
      {"German letters", L::germanQwertz, topLeftLetters, "qwertz"},
      {"UK letters", L::uk, topLeftLetters, "qwerty"},
      {"French a, q, w, m", L::frenchAzerty, {{0x04}, {0x1D}, {0x33}, shifted(0x33), {0x10}}, "qwmM,"},
      {"French digit row", L::frenchAzerty, digitRow, "&é\"'(-è_çà"},
      {"French digits need Shift", L::frenchAzerty, {shifted(0x1E), shifted(0x27)}, "10"},
      {"French punctuation", L::frenchAzerty,
       {shifted(0x10), {0x36}, shifted(0x36), {0x37}, shifted(0x37), {0x38}, {0x34}, shifted(0x2D), {0x64}},
       "?;.:/!ù°<"},
      {"French third level", L::frenchAzerty, {option(0x08), option(0x27), option(0x20), option(0x22)}, "€@#["},
      {"US shifted digits", L::us, {shifted(0x1F), shifted(0x20), shifted(0x34)}, "@#\""},
      {"UK shifted digits", L::uk, {shifted(0x1F), shifted(0x20), shifted(0x34), {0x31}, {0x64}}, "\"£@#\\"},
      {"UK euro", L::uk, {option(0x21)}, "€"},
      {"German umlauts and sharp s", L::germanQwertz, {{0x2F}, {0x33}, shifted(0x34), {0x2D}, shifted(0x24)}, "üöÄß/"},
      {"German third level", L::germanQwertz, {option(0x14), option(0x08), option(0x25)}, "@€["},
      {"German y and minus", L::germanQwertz, {{0x1D}, {0x38}, shifted(0x38)}, "y-_"},
      // The AltGr levels as XKB's symbols files give them: µ on M, the UK's shifted third level.
      {"German mu and euro", L::germanQwertz, {option(0x10), option(0x08), option(0x64), option(0x2D)}, "µ€|\\"},
      {"German fourth level", L::germanQwertz, {shiftOption(0x10), shiftOption(0x2D), shiftOption(0x37)}, "º¿÷"},
      {"French mu and guillemets", L::frenchAzerty, {option(0x33), shifted(0x31), option(0x1A), option(0x1B)}, "µµ«»"},
      {"French bar and tilde", L::frenchAzerty, {option(0x64), option(0x23), option(0x1F), shifted(0x35)}, "||~~"},
      {"UK mu, half, bar", L::uk, {option(0x10), option(0x22), option(0x35), shiftOption(0x64)}, "µ½|¦"},
      {"US has no third level", L::us, {option(0x10), option(0x08)}, ""},
      {"keys without a character", L::frenchAzerty, {{0x28}, {0x4F}}, "<key><key>"},
  };
  for (const auto& c : cases) EXPECT_EQ(typeAll(c.layout, c.presses), c.expected) << c.what;
}

TEST(PhoneKeyboard, DeadKeysAccentTheNextLetter) {
  struct Case {
    const char* what;
    L layout;
    std::vector<Press> presses;
    std::string expected;
  };
  const Case cases[] = {
      {"circumflex", L::frenchAzerty, {{0x2F}, {0x08}, {0x2F}, shifted(0x18)}, "êÛ"},
      {"diaeresis", L::frenchAzerty, {shifted(0x2F), {0x08}, shifted(0x2F), {0x0C}}, "ëï"},
      {"before a space, the accent alone", L::frenchAzerty, {{0x2F}, {0x2C}}, "^"},
      {"before a consonant, both", L::frenchAzerty, {{0x2F}, {0x05}}, "^b"},
      {"twice, the accent", L::frenchAzerty, {{0x2F}, {0x2F}, {0x08}}, "^e"},
      {"German acute and grave", L::germanQwertz, {{0x2E}, {0x08}, shifted(0x2E), {0x04}}, "éà"},
      {"German circumflex", L::germanQwertz, {{0x35}, {0x12}}, "ô"},
      {"US has none", L::us, {{0x2F}, {0x08}}, "[e"},
      {"French acute on AltGr", L::frenchAzerty, {option(0x10), shifted(0x08)}, "É"},
      {"UK accents on AltGr", L::uk, {option(0x33), {0x08}, option(0x31), {0x04}, option(0x34), {0x12}}, "éàô"},
  };
  for (const auto& c : cases) EXPECT_EQ(typeAll(c.layout, c.presses), c.expected) << c.what;
}

// Accented letters too, as on the phone's own layouts: É on the é key, whose Shift level
// stays the digit.
TEST(PhoneKeyboard, CapsLockCapitalisesLettersOnly) {
  EXPECT_EQ(typeAll(L::frenchAzerty, {{0x14}, shifted(0x14), {0x1F}, shifted(0x1F), {0x26}, {0x10}, option(0x08)}, true),
            "AaÉ2Ç,€");
  EXPECT_EQ(typeAll(L::germanQwertz, {{0x1C}, {0x34}, shifted(0x34), {0x2D}}, true), "ZÄäß");
}

}  // namespace
}  // namespace vantel

namespace vantel {
namespace {

// Every character a layout types, and the accented capitals Caps Lock gives, pasted as one
// text: the phone set to that layout types back exactly that text, keys included.
TEST(PhoneKeyboard, TypesBackEveryCharacterAPastePlansForItsLayout) {
  for (const auto layout : {L::us, L::frenchAzerty, L::germanQwertz, L::uk}) {
    std::string text = "A\n\tb";
    for (const auto& c : LayoutKeys::characters(layout)) text += c;
    for (const auto* capital : {"É", "È", "Ç", "À", "Ù", "Ä", "Ö", "Ü"}) text += capital;
    const PastePlan plan = PastePlanner::plan(layout, text);
    PhoneKeyboard keyboard(layout);
    bool capsLock = false;
    std::string typed, expected;
    for (const KeyStroke& stroke : plan.strokes) {
      if (stroke.usage == PastePlanner::capsLockUsage) {
        capsLock = !capsLock;
        continue;
      }
      const bool shift = stroke.modifiers & PastePlanner::shift, option = stroke.modifiers & PastePlanner::option;
      if (stroke.usage == PastePlanner::returnUsage) {
        typed += "\n";
      } else if (stroke.usage == PastePlanner::tabUsage) {
        typed += "\t";
      } else {
        typed += keyboard.type(stroke.usage, shift, option, capsLock).value_or("<key>");
      }
    }
    for (const auto& c : PastePlanner::textChunks(text, 1)) {
      if (std::find(plan.untypable.begin(), plan.untypable.end(), c) == plan.untypable.end()) expected += c;
    }
    EXPECT_EQ(typed, expected) << static_cast<int>(layout);
    EXPECT_FALSE(capsLock);
    // US has no accents at all; the others reach every capital.
    EXPECT_EQ(plan.untypable.empty(), layout != L::us) << static_cast<int>(layout);
  }
}

}  // namespace
}  // namespace vantel
