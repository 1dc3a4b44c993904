#include "app/keyboard_layout.hpp"

#include <gtest/gtest.h>

namespace vantel {
namespace {

TEST(KeyboardLayouts, NamesInFrenchWithTheBasicNameForUnlistedVariants) {
  struct Case {
    KeyboardLayout layout;
    const char* expected;
  };
  const Case cases[] = {
      {{"fr", ""}, "Français (AZERTY)"},
      {{"fr", "bepo"}, "Français (BÉPO)"},
      {{"fr", "someday"}, "Français (AZERTY)"},
      {{"ch", "fr"}, "Français (Suisse)"},
      {{"ch", ""}, "Allemand (Suisse)"},
      {{"de", ""}, "Allemand (QWERTZ)"},
      {{"de", "neo"}, "Allemand (Neo 2)"},
      {{"gb", ""}, "Anglais (Royaume-Uni)"},
      {{"us", "intl"}, "Anglais (États-Unis, international)"},
      {{"se", "nodeadkeys"}, "XKB « se(nodeadkeys) »"},
      {{"se", ""}, "XKB « se »"},
  };
  for (const auto& c : cases) EXPECT_EQ(KeyboardLayouts::name(c.layout), c.expected) << c.layout.layout;
}

TEST(KeyboardLayouts, ReadsOneGroupOfXkbLists) {
  using L = std::optional<KeyboardLayout>;
  EXPECT_EQ(KeyboardLayouts::fromLists("fr", ""), L(KeyboardLayout{"fr", ""}));
  EXPECT_EQ(KeyboardLayouts::fromLists("fr,us", ",intl", 1), L(KeyboardLayout{"us", "intl"}));
  EXPECT_EQ(KeyboardLayouts::fromLists("fr,us", "", 1), L(KeyboardLayout{"us", ""}));
  EXPECT_EQ(KeyboardLayouts::fromLists("fr,us", "bepo", 0), L(KeyboardLayout{"fr", "bepo"}));
  EXPECT_EQ(KeyboardLayouts::fromLists("fr,us", "", 2), std::nullopt);
  EXPECT_EQ(KeyboardLayouts::fromLists("", "", 0), std::nullopt);
  EXPECT_EQ(KeyboardLayouts::fromLists(",us", "", 0), std::nullopt);
  // Only XKB names: anything else from a file or a property is not a layout.
  EXPECT_EQ(KeyboardLayouts::fromLists("fr\" ; rm", "", 0), std::nullopt);
  EXPECT_EQ(KeyboardLayouts::fromLists("fr", "a b", 0), std::nullopt);
}

TEST(KeyboardLayouts, ReadsTheSystemKeyboardFile) {
  const char* debian =
      "# KEYBOARD CONFIGURATION FILE\n\n# Consult the keyboard(5) manual page.\n\nXKBMODEL=\"pc105\"\n"
      "XKBLAYOUT=\"fr,us\"\nXKBVARIANT=\"oss,\"\nXKBOPTIONS=\"\"\n\nBACKSPACE=\"guess\"\n";
  EXPECT_EQ(KeyboardLayouts::fromKeyboardFile(debian), (std::optional<KeyboardLayout>(KeyboardLayout{"fr", "oss"})));
  EXPECT_EQ(KeyboardLayouts::fromKeyboardFile("XKBLAYOUT=de\r\n"), (std::optional<KeyboardLayout>(KeyboardLayout{"de", ""})));
  EXPECT_EQ(KeyboardLayouts::fromKeyboardFile("XKBLAYOUT='gb'\nXKBVARIANT='extd'"),
            (std::optional<KeyboardLayout>(KeyboardLayout{"gb", "extd"})));
  EXPECT_EQ(KeyboardLayouts::fromKeyboardFile("XKBMODEL=\"pc105\"\n"), std::nullopt);
  EXPECT_EQ(KeyboardLayouts::fromKeyboardFile("XKBLAYOUT=\"$(touch x)\"\n"), std::nullopt);
}

TEST(KeyboardLayouts, FindsTheFirstCharacterALayoutCannotType) {
  struct Case {
    KeyboardLayout layout;
    const char* text;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {{"fr", ""}, "Où êtes-vous ? Noël, 12 € !", std::nullopt},
      {{"fr", ""}, "cœur", "œ"},
      {{"fr", ""}, "Ça", "Ç"},
      // AltGr levels: µ on M for German and French, the UK's €, ½ and æ, French « ».
      {{"de", ""}, "Größe: 5 µm, 3 €, ½ l", std::nullopt},
      {{"de", ""}, "«Zitat» ¼ ł", std::nullopt},
      {{"fr", ""}, "5 µm, « œ »", "œ"},
      {{"gb", ""}, "½ æ ø µ é", std::nullopt},
      {{"gb", ""}, "señor ŵ", "ŵ"},
      {{"us", ""}, "µ", "µ"},
      {{"fr", ""}, "a\r\t\x1b", std::nullopt},
      {{"de", ""}, "Grüße, café, à", std::nullopt},
      {{"de", ""}, "garçon, cœur", "œ"},
      {{"us", ""}, "{x} ~ @home", std::nullopt},
      {{"us", ""}, "café", "é"},
      {{"gb", ""}, "£5 or €5", std::nullopt},
      {{"gb", ""}, "naïve", std::nullopt},
      // Layouts whose characters are not known are not judged.
      {{"fr", "bepo"}, "cœur", std::nullopt},
      {{"se", ""}, "ö", std::nullopt},
      // A broken byte is no character.
      {{"us", ""}, "a\xff", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(KeyboardLayouts::unrepresentable(c.layout, c.text), c.expected) << c.layout.layout << " " << c.text;
  }
}

TEST(KeyboardLayouts, SettingsNoteNamesTheLayoutOrSaysHowToChoose) {
  EXPECT_EQ(KeyboardLayouts::settingsNote(KeyboardLayout{"fr", ""}),
            "Clavier de cet ordinateur : Français (AZERTY). Choisissez la même sur l'iPhone : Réglages > Général > "
            "Clavier > Clavier physique.");
  EXPECT_EQ(KeyboardLayouts::settingsNote(std::nullopt),
            "Disposition du clavier de cet ordinateur inconnue : sur l'iPhone, choisissez celle de votre clavier "
            "(Réglages > Général > Clavier > Clavier physique).");
}

}  // namespace
}  // namespace vantel
