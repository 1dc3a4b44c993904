#include "app/keyboard_layout.hpp"

#include "core/input/layout_keys.hpp"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace vantel::KeyboardLayouts {
namespace {

struct Named {
  const char* layout;
  const char* variant;
  const char* name;
};
// XKB's layout and variant names; a variant not listed takes its layout's basic name.
constexpr Named names[] = {
    {"fr", "", "Français (AZERTY)"},
    {"fr", "oss", "Français (AZERTY, variante)"},
    {"fr", "latin9", "Français (AZERTY, ancien)"},
    {"fr", "nodeadkeys", "Français (AZERTY, sans touches mortes)"},
    {"fr", "afnor", "Français (AZERTY AFNOR)"},
    {"fr", "azerty", "Français (AZERTY)"},
    {"fr", "bepo", "Français (BÉPO)"},
    {"fr", "bepo_afnor", "Français (BÉPO AFNOR)"},
    {"fr", "dvorak", "Français (Dvorak)"},
    {"fr", "mac", "Français (AZERTY, clavier Apple)"},
    {"fr", "us", "Français (QWERTY américain)"},
    {"be", "", "Français (Belgique)"},
    {"ca", "", "Français (Canada)"},
    {"ch", "fr", "Français (Suisse)"},
    {"ch", "", "Allemand (Suisse)"},
    {"us", "", "Anglais (États-Unis)"},
    {"us", "intl", "Anglais (États-Unis, international)"},
    {"us", "altgr-intl", "Anglais (États-Unis, international AltGr)"},
    {"us", "dvorak", "Anglais (Dvorak)"},
    {"us", "colemak", "Anglais (Colemak)"},
    {"gb", "", "Anglais (Royaume-Uni)"},
    {"gb", "extd", "Anglais (Royaume-Uni, étendu)"},
    {"de", "", "Allemand (QWERTZ)"},
    {"de", "nodeadkeys", "Allemand (QWERTZ, sans touches mortes)"},
    // Neo has nothing of QWERTZ but the language: named as the basic layout, it misleads.
    {"de", "neo", "Allemand (Neo 2)"},
    {"es", "", "Espagnol"},
    {"it", "", "Italien"},
    {"pt", "", "Portugais"},
    {"br", "", "Portugais (Brésil)"},
    {"nl", "", "Néerlandais"},
};

// The layouts whose keys the tables know, by their XKB names.
struct Known {
  KeyboardLayout layout;
  KeyLayout keys;
};
const Known known[] = {
    {{"us", ""}, KeyLayout::us},
    {{"gb", ""}, KeyLayout::uk},
    {{"fr", ""}, KeyLayout::frenchAzerty},
    {{"de", ""}, KeyLayout::germanQwertz},
};

// The code points of UTF-8 text; a broken sequence gives U+FFFD and goes on.
std::vector<std::pair<char32_t, std::string_view>> codePoints(std::string_view text) {
  std::vector<std::pair<char32_t, std::string_view>> points;
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
    char32_t point = length == 1 ? lead : length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
    bool valid = length > 0 && i + length <= text.size();
    for (std::size_t k = 1; valid && k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      valid = (next & 0xC0) == 0x80;
      point = (point << 6) | (next & 0x3F);
    }
    if (!valid) {
      points.push_back({0xFFFD, text.substr(i, 1)});
      ++i;
      continue;
    }
    points.push_back({point, text.substr(i, length)});
    i += length;
  }
  return points;
}

bool isName(std::string_view name) {
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
  });
}

std::string_view field(std::string_view list, std::size_t index) {
  for (std::size_t i = 0; i < index; ++i) {
    const auto comma = list.find(',');
    if (comma == std::string_view::npos) return {};
    list.remove_prefix(comma + 1);
  }
  return list.substr(0, list.find(','));
}

std::size_t count(std::string_view list) { return list.empty() ? 0 : std::count(list.begin(), list.end(), ',') + 1; }

}  // namespace

std::string name(const KeyboardLayout& layout) {
  for (const auto& entry : names) {
    if (layout.layout == entry.layout && layout.variant == entry.variant) return entry.name;
  }
  for (const auto& entry : names) {
    if (layout.layout == entry.layout && std::string_view(entry.variant).empty()) return entry.name;
  }
  const std::string xkb = layout.variant.empty() ? layout.layout : layout.layout + "(" + layout.variant + ")";
  return "XKB « " + xkb + " »";
}

std::optional<KeyboardLayout> fromLists(std::string_view layouts, std::string_view variants, std::size_t group) {
  if (group >= count(layouts)) return std::nullopt;
  const auto layout = field(layouts, group);
  const auto variant = group < count(variants) ? field(variants, group) : std::string_view();
  if (layout.empty() || !isName(layout) || !isName(variant)) return std::nullopt;
  return KeyboardLayout{std::string(layout), std::string(variant)};
}

std::optional<KeyboardLayout> fromKeyboardFile(std::string_view text) {
  std::string layouts, variants;
  bool found = false;
  while (!text.empty()) {
    auto line = text.substr(0, text.find('\n'));
    text.remove_prefix(std::min(text.size(), line.size() + 1));
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    const auto equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    const auto key = line.substr(0, equals);
    auto value = line.substr(equals + 1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t' || value.back() == '\r')) value.remove_suffix(1);
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
      value = value.substr(1, value.size() - 2);
    }
    if (key == "XKBLAYOUT") {
      layouts = value;
      found = true;
    } else if (key == "XKBVARIANT") {
      variants = value;
    }
  }
  if (!found) return std::nullopt;
  return fromLists(layouts, variants);
}

std::optional<KeyLayout> keys(const KeyboardLayout& layout) {
  const auto found = std::find_if(std::begin(known), std::end(known), [&](const Known& k) { return k.layout == layout; });
  if (found == std::end(known)) return std::nullopt;
  return found->keys;
}

std::optional<std::string> unrepresentable(const KeyboardLayout& layout, std::string_view text) {
  const auto table = keys(layout);
  if (!table) return std::nullopt;
  const auto typable = LayoutKeys::characters(*table);
  for (const auto& [point, bytes] : codePoints(text)) {
    // Control characters are keys (Return, Tab); a broken byte is no character at all.
    if (point < 0x20 || point == 0x7F || point == 0xFFFD) continue;
    if (std::find(typable.begin(), typable.end(), bytes) == typable.end()) return std::string(bytes);
  }
  return std::nullopt;
}

std::string unrepresentableWarning(const std::string& character, const KeyboardLayout& layout) {
  return "« " + character + " » ne se tape pas avec la disposition " + name(layout) +
         " : l'iPhone reçoit les touches, pas le caractère.";
}

std::string pasteWarning(const std::vector<std::string>& characters, const KeyboardLayout& layout) {
  constexpr std::size_t named = 5;
  std::string list;
  for (std::size_t i = 0; i < characters.size() && i < named; ++i) {
    if (i > 0) list += i + 1 == characters.size() ? " et " : ", ";
    list += "« " + characters[i] + " »";
  }
  if (characters.size() > named) list += " et " + std::to_string(characters.size() - named) + " autres";
  const bool one = characters.size() == 1;
  return list + (one ? " ne se tape pas" : " ne se tapent pas") + " avec la disposition " + name(layout) +
         (one ? " : ce caractère n'est pas collé." : " : ces caractères ne sont pas collés.");
}

std::string settingsNote(const std::optional<KeyboardLayout>& layout) {
  if (!layout) {
    return "Disposition du clavier de cet ordinateur inconnue : sur l'iPhone, choisissez celle de votre clavier "
           "(Réglages > Général > Clavier > Clavier physique).";
  }
  return "Clavier de cet ordinateur : " + name(*layout) +
         ". Choisissez la même sur l'iPhone : Réglages > Général > Clavier > Clavier physique.";
}

}  // namespace vantel::KeyboardLayouts
