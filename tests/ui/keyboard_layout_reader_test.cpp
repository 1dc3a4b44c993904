// The desktop's keyboard layout as Wayland desktops keep it: the compositor's keymap, GNOME's
// input sources, KDE's kxkbrc.

#include "ui/keyboard_layout_reader.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace vantel {
namespace {

TEST(KeyboardLayoutReaderTest, ReadsEachDesktopsOwnRecord) {
  using Reader = std::function<std::optional<KeyboardLayout>(std::string_view)>;
  const Reader keymap = KeyboardLayoutReader::fromKeymap;
  const Reader gnome = KeyboardLayoutReader::fromGnomeSources;
  const Reader kde = KeyboardLayoutReader::fromKdeConfig;
  struct Case {
    const char* name;
    Reader reader;
    std::string text;
    std::optional<KeyboardLayout> expected;
  };
  const Case cases[] = {
      {"keymap: layout and variant", keymap,
       "xkb_keymap {\nxkb_keycodes \"evdev+aliases(qwerty)\" {};\nxkb_symbols \"pc+fr(oss)+inet(evdev)\" {\n", KeyboardLayout{"fr", "oss"}},
      {"keymap: the first group, not the second", keymap, "xkb_symbols \"pc+us+de(neo):2+inet(evdev)\" {",
       KeyboardLayout{"us", ""}},
      {"keymap: another section's quoted name is not the layout", keymap,
       "xkb_types \"complete\" {};\nxkb_symbols \"pc+gb+inet(evdev)\" {", KeyboardLayout{"gb", ""}},
      {"keymap: unnamed, known by its first group's description", keymap,
       "xkb_symbols \"(unnamed)\" {\n\tname[Group1]=\"German (Neo 2)\";\n\tname[Group2]=\"English (US)\";",
       KeyboardLayout{"de", "neo"}},
      {"keymap: unnamed, a layout's own description", keymap, "xkb_symbols \"(unnamed)\" {\n\tname[Group1]=\"French\";",
       KeyboardLayout{"fr", ""}},
      {"keymap: no symbols section", keymap, "xkb_keymap { xkb_types \"complete\" {}; };", std::nullopt},
      {"GNOME: the first XKB source", gnome, "[('ibus', 'anthy'), ('xkb', 'fr+bepo'), ('xkb', 'us')]\n",
       KeyboardLayout{"fr", "bepo"}},
      {"GNOME: a source without variant", gnome, "[('xkb', 'de')]", KeyboardLayout{"de", ""}},
      {"GNOME: nothing set", gnome, "@a(ss) []\n", std::nullopt},
      {"KDE: the first layout", kde, "[Layout]\nDisplayNames=,\nLayoutList=fr,us\nUse=true\nVariantList=bepo,\n",
       KeyboardLayout{"fr", "bepo"}},
      {"KDE: layouts not in use", kde, "[Layout]\nLayoutList=fr\nUse=false\n", std::nullopt},
      {"KDE: a list in another group", kde, "[Other]\nLayoutList=fr\n", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.reader(c.text), c.expected);
  }
}

}  // namespace
}  // namespace vantel
