#include "core/input/paste_planner.hpp"

#include <gtest/gtest.h>

#include <ostream>

namespace vantel {

void PrintTo(const KeyStroke& stroke, std::ostream* os) {
  *os << "{" << unsigned{stroke.modifiers} << ", 0x" << std::hex << unsigned{stroke.usage} << std::dec << "}";
}

namespace {

using L = KeyLayout;
constexpr std::uint8_t shift = PastePlanner::shift;
constexpr std::uint8_t option = PastePlanner::option;
constexpr KeyStroke capsLock{0, PastePlanner::capsLockUsage};

// The cheapest strokes: a plain key before Shift before Option, a key of its own before a dead
// key and its letter, a dead key before Caps Lock around a capital; controls as keys.
TEST(PastePlanner, ChoosesTheStrokesThatTypeEachCharacter) {
  struct Case {
    const char* what;
    KeyLayout layout;
    const char* text;
    std::vector<KeyStroke> strokes;
  };
  const Case cases[] = {
      {"US letters, Shift, digits", L::us, "Hi!", {{shift, 0x0B}, {0, 0x0C}, {shift, 0x1E}}},
      {"US: no key left of Z, < is Shift+comma", L::us, "<", {{shift, 0x36}}},
      {"line ends and tabs", L::us, "a\nb\r\nc\rd\te",
       {{0, 0x04}, {0, 0x28}, {0, 0x05}, {0, 0x28}, {0, 0x06}, {0, 0x28}, {0, 0x07}, {0, 0x2B}, {0, 0x08}}},
      {"AZERTY letters and accented keys", L::frenchAzerty, "aqé", {{0, 0x14}, {0, 0x04}, {0, 0x1F}}},
      {"AZERTY: < on its own key rather than AltGr+Shift", L::frenchAzerty, "<", {{0, 0x64}}},
      {"AZERTY circumflex: dead key then letter", L::frenchAzerty, "ê", {{0, 0x2F}, {0, 0x08}}},
      {"AZERTY É: AltGr dead acute then E", L::frenchAzerty, "É", {{option, 0x10}, {shift, 0x08}}},
      {"AZERTY Ç: Caps Lock around ç", L::frenchAzerty, "Ç", {capsLock, {0, 0x26}, capsLock}},
      {"AZERTY € and guillemets on AltGr", L::frenchAzerty, "€«", {{option, 0x08}, {option, 0x1A}}},
      {"decomposed é from the clipboard", L::frenchAzerty, "e\xCC\x81", {{0, 0x1F}}},
      {"no-break spaces type the space bar", L::frenchAzerty, "a\xC2\xA0?\xE2\x80\xAF!",
       {{0, 0x14}, {0, 0x2C}, {shift, 0x10}, {0, 0x2C}, {0, 0x38}}},
      {"control and format characters alone type nothing", L::us, "a\x1B\xE2\x80\x8B\xEF\xBB\xBF" "b",
       {{0, 0x04}, {0, 0x05}}},
      {"invalid bytes are dropped", L::us, "a\xFF\xC3" "b", {{0, 0x04}, {0, 0x05}}},
      {"German umlaut and ß", L::germanQwertz, "äß", {{0, 0x34}, {0, 0x2D}}},
      {"German circumflex dead key", L::germanQwertz, "û", {{0, 0x35}, {0, 0x18}}},
      {"UK pound", L::uk, "£", {{shift, 0x20}}},
  };
  for (const auto& c : cases) {
    const PastePlan plan = PastePlanner::plan(c.layout, c.text);
    EXPECT_EQ(plan.strokes, c.strokes) << c.what;
    EXPECT_TRUE(plan.untypable.empty()) << c.what;
  }
}

// Each character the layout has no way to type is named once, in the order it first came,
// whole (an emoji with its skin tone, a letter with an accent the layout lacks), and skipped.
TEST(PastePlanner, ListsUntypableCharactersOnceAndSkipsThem) {
  const PastePlan plan = PastePlanner::plan(L::frenchAzerty, "bœuf ☃ bœuf 👍🏽 e\xCC\x8A ☃");
  EXPECT_EQ(plan.untypable, (std::vector<std::string>{"œ", "☃", "👍🏽", "e\xCC\x8A"}));
  const PastePlan kept = PastePlanner::plan(L::frenchAzerty, "buf  buf   ");
  EXPECT_EQ(plan.strokes, kept.strokes);
  EXPECT_EQ(plan.characters, kept.characters);
  EXPECT_EQ(plan.characters, 11u);

  EXPECT_TRUE(PastePlanner::plan(L::us, "").strokes.empty());
  EXPECT_EQ(PastePlanner::plan(L::us, "é").untypable, std::vector<std::string>{"é"});
}

// Pieces for the agent: never more characters than asked, a character never split, line ends
// as line feeds, control characters out but tabs and emoji joiners kept.
TEST(PastePlanner, CutsTextForTheAgentIntoWholeCharacters) {
  struct Case {
    const char* what;
    const char* text;
    std::size_t size;
    std::vector<std::string> chunks;
  };
  const Case cases[] = {
      {"short text in one piece", "Où ?", 200, {"Où ?"}},
      {"pieces of two", "abcde", 2, {"ab", "cd", "e"}},
      {"line ends", "a\r\nb\rc\n", 10, {"a\nb\nc\n"}},
      {"CR LF is one character", "a\r\nb", 2, {"a\n", "b"}},
      {"controls out, tab kept", "a\x1B\tb\x07", 10, {"a\tb"}},
      {"a family emoji and a decomposed é stay whole", "👩‍👩‍👧e\xCC\x81x", 1, {"👩‍👩‍👧", "e\xCC\x81", "x"}},
      {"invalid bytes dropped", "a\xFF" "b", 10, {"ab"}},
      {"nothing", "\x1B", 10, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(PastePlanner::textChunks(c.text, c.size), c.chunks) << c.what;
}

}  // namespace
}  // namespace vantel
