/*
 * Holds one fixed table of four levels per key for each layout and answers lookups on it: find the
 * row for a HID usage, pick a level from Shift and Option or from Caps Lock, compose a dead key's
 * accent with the next character, and list everything a layout can type. The four tables hold the
 * same usages in the same order, and none has a row for 0x32, which key() folds onto 0x31. key(),
 * level() and capsLockLevel() return pointers or views into the static tables, valid for the whole
 * run; compose() and characters() build new strings.
 */
#include "core/input/layout_keys.hpp"

#include <algorithm>

namespace vantel::LayoutKeys {
namespace {

// Generated from XKB's symbols files (`pc+us`, `pc+fr`, `pc+de`, `pc+gb`, xkb-data 2.35) by
// compiling each keymap and reading its first group: a PC keyboard's key under each HID usage,
// levels 1 to 4. Dead keys whose accent the phone does not compose (ogonek, caron, macron...)
// type nothing here. US has no AltGr: its right Alt is Option, which types nothing on a PC.
constexpr Key us[] = {
    {0x35, "`", "~", "", ""},
    {0x1E, "1", "!", "", ""},
    {0x1F, "2", "@", "", ""},
    {0x20, "3", "#", "", ""},
    {0x21, "4", "$", "", ""},
    {0x22, "5", "%", "", ""},
    {0x23, "6", "^", "", ""},
    {0x24, "7", "&", "", ""},
    {0x25, "8", "*", "", ""},
    {0x26, "9", "(", "", ""},
    {0x27, "0", ")", "", ""},
    {0x2D, "-", "_", "", ""},
    {0x2E, "=", "+", "", ""},
    {0x14, "q", "Q", "", ""},
    {0x1A, "w", "W", "", ""},
    {0x08, "e", "E", "", ""},
    {0x15, "r", "R", "", ""},
    {0x17, "t", "T", "", ""},
    {0x1C, "y", "Y", "", ""},
    {0x18, "u", "U", "", ""},
    {0x0C, "i", "I", "", ""},
    {0x12, "o", "O", "", ""},
    {0x13, "p", "P", "", ""},
    {0x2F, "[", "{", "", ""},
    {0x30, "]", "}", "", ""},
    {0x04, "a", "A", "", ""},
    {0x16, "s", "S", "", ""},
    {0x07, "d", "D", "", ""},
    {0x09, "f", "F", "", ""},
    {0x0A, "g", "G", "", ""},
    {0x0B, "h", "H", "", ""},
    {0x0D, "j", "J", "", ""},
    {0x0E, "k", "K", "", ""},
    {0x0F, "l", "L", "", ""},
    {0x33, ";", ":", "", ""},
    {0x34, "'", "\"", "", ""},
    {0x31, "\\", "|", "", ""},
    {0x64, "<", ">", "", ""},
    {0x1D, "z", "Z", "", ""},
    {0x1B, "x", "X", "", ""},
    {0x06, "c", "C", "", ""},
    {0x19, "v", "V", "", ""},
    {0x05, "b", "B", "", ""},
    {0x11, "n", "N", "", ""},
    {0x10, "m", "M", "", ""},
    {0x36, ",", "<", "", ""},
    {0x37, ".", ">", "", ""},
    {0x38, "/", "?", "", ""},
    {0x2C, " ", " ", " ", " "},
};

// Same usages in the same order as the US table; its dead levels carry ^, ¨, ` and ´, which
// compose() and characters() look up in accents.
constexpr Key frenchAzerty[] = {
    {0x35, "²", "~", "¬", "¬"},
    {0x1E, "&", "1", "¹", "¡"},
    {0x1F, "é", "2", "~", "⅛"},
    {0x20, "\"", "3", "#", "£"},
    {0x21, "'", "4", "{", "$"},
    {0x22, "(", "5", "[", "⅜"},
    {0x23, "-", "6", "|", "⅝"},
    {0x24, "è", "7", "`", "⅞"},
    {0x25, "_", "8", "\\", "™"},
    {0x26, "ç", "9", "^", "±"},
    {0x27, "à", "0", "@", "°"},
    {0x2D, ")", "°", "]", "¿"},
    {0x2E, "=", "+", "}", ""},
    {0x14, "a", "A", "æ", "Æ"},
    {0x1A, "z", "Z", "«", "<"},
    {0x08, "e", "E", "€", "¢"},
    {0x15, "r", "R", "¶", "®"},
    {0x17, "t", "T", "ŧ", "Ŧ"},
    {0x1C, "y", "Y", "←", "¥"},
    {0x18, "u", "U", "↓", "↑"},
    {0x0C, "i", "I", "→", "ı"},
    {0x12, "o", "O", "ø", "Ø"},
    {0x13, "p", "P", "þ", "Þ"},
    {0x2F, "dead:^", "dead:¨", "dead:¨", ""},
    {0x30, "$", "£", "¤", ""},
    {0x04, "q", "Q", "@", "Ω"},
    {0x16, "s", "S", "ß", "ẞ"},
    {0x07, "d", "D", "ð", "Ð"},
    {0x09, "f", "F", "đ", "ª"},
    {0x0A, "g", "G", "ŋ", "Ŋ"},
    {0x0B, "h", "H", "ħ", "Ħ"},
    {0x0D, "j", "J", "", ""},
    {0x0E, "k", "K", "ĸ", "&"},
    {0x0F, "l", "L", "ł", "Ł"},
    {0x33, "m", "M", "µ", "º"},
    {0x34, "ù", "%", "dead:^", ""},
    {0x31, "*", "µ", "dead:`", ""},
    {0x64, "<", ">", "|", "¦"},
    {0x1D, "w", "W", "ł", "Ł"},
    {0x1B, "x", "X", "»", ">"},
    {0x06, "c", "C", "¢", "©"},
    {0x19, "v", "V", "„", "‚"},
    {0x05, "b", "B", "“", "‘"},
    {0x11, "n", "N", "”", "’"},
    {0x10, ",", "?", "dead:´", ""},
    {0x36, ";", ".", "•", "×"},
    {0x37, ":", "/", "·", "÷"},
    {0x38, "!", "§", "", ""},
    {0x2C, " ", " ", " ", " "},
};

// German dead levels carry ^, ´, `, ¸ and ¨; levels written as "", such as Option on 0x0D, type
// nothing and are skipped by characters().
constexpr Key germanQwertz[] = {
    {0x35, "dead:^", "°", "′", "″"},
    {0x1E, "1", "!", "¹", "¡"},
    {0x1F, "2", "\"", "²", "⅛"},
    {0x20, "3", "§", "³", "£"},
    {0x21, "4", "$", "¼", "¤"},
    {0x22, "5", "%", "½", "⅜"},
    {0x23, "6", "&", "¬", "⅝"},
    {0x24, "7", "/", "{", "⅞"},
    {0x25, "8", "(", "[", "™"},
    {0x26, "9", ")", "]", "±"},
    {0x27, "0", "=", "}", "°"},
    {0x2D, "ß", "?", "\\", "¿"},
    {0x2E, "dead:´", "dead:`", "dead:¸", ""},
    {0x14, "q", "Q", "@", "Ω"},
    {0x1A, "w", "W", "ſ", "§"},
    {0x08, "e", "E", "€", "€"},
    {0x15, "r", "R", "¶", "®"},
    {0x17, "t", "T", "ŧ", "Ŧ"},
    {0x1C, "z", "Z", "←", "¥"},
    {0x18, "u", "U", "↓", "↑"},
    {0x0C, "i", "I", "→", "ı"},
    {0x12, "o", "O", "ø", "Ø"},
    {0x13, "p", "P", "þ", "Þ"},
    {0x2F, "ü", "Ü", "dead:¨", ""},
    {0x30, "+", "*", "~", "¯"},
    {0x04, "a", "A", "æ", "Æ"},
    {0x16, "s", "S", "ſ", "ẞ"},
    {0x07, "d", "D", "ð", "Ð"},
    {0x09, "f", "F", "đ", "ª"},
    {0x0A, "g", "G", "ŋ", "Ŋ"},
    {0x0B, "h", "H", "ħ", "Ħ"},
    {0x0D, "j", "J", "", ""},
    {0x0E, "k", "K", "ĸ", "&"},
    {0x0F, "l", "L", "ł", "Ł"},
    {0x33, "ö", "Ö", "", ""},
    {0x34, "ä", "Ä", "dead:^", ""},
    {0x31, "#", "'", "’", ""},
    {0x64, "<", ">", "|", ""},
    {0x1D, "y", "Y", "»", "›"},
    {0x1B, "x", "X", "«", "‹"},
    {0x06, "c", "C", "¢", "©"},
    {0x19, "v", "V", "„", "‚"},
    {0x05, "b", "B", "“", "‘"},
    {0x11, "n", "N", "”", "’"},
    {0x10, "m", "M", "µ", "º"},
    {0x36, ",", ";", "·", "×"},
    {0x37, ".", ":", "…", "÷"},
    {0x38, "-", "_", "–", "—"},
    {0x2C, " ", " ", " ", " "},
};

// Every UK dead level (¸, ¨, ~, ´, ^ and `) sits on the Option level, so these accents are reached
// only with Option held.
constexpr Key uk[] = {
    {0x35, "`", "¬", "|", "|"},
    {0x1E, "1", "!", "¹", "¡"},
    {0x1F, "2", "\"", "²", "⅛"},
    {0x20, "3", "£", "³", "£"},
    {0x21, "4", "$", "€", "¼"},
    {0x22, "5", "%", "½", "⅜"},
    {0x23, "6", "^", "¾", "⅝"},
    {0x24, "7", "&", "{", "⅞"},
    {0x25, "8", "*", "[", "™"},
    {0x26, "9", "(", "]", "±"},
    {0x27, "0", ")", "}", "°"},
    {0x2D, "-", "_", "\\", "¿"},
    {0x2E, "=", "+", "dead:¸", ""},
    {0x14, "q", "Q", "@", "Ω"},
    {0x1A, "w", "W", "ſ", "§"},
    {0x08, "e", "E", "e", "E"},
    {0x15, "r", "R", "¶", "®"},
    {0x17, "t", "T", "ŧ", "Ŧ"},
    {0x1C, "y", "Y", "←", "¥"},
    {0x18, "u", "U", "↓", "↑"},
    {0x0C, "i", "I", "→", "ı"},
    {0x12, "o", "O", "ø", "Ø"},
    {0x13, "p", "P", "þ", "Þ"},
    {0x2F, "[", "{", "dead:¨", ""},
    {0x30, "]", "}", "dead:~", ""},
    {0x04, "a", "A", "æ", "Æ"},
    {0x16, "s", "S", "ß", "ẞ"},
    {0x07, "d", "D", "ð", "Ð"},
    {0x09, "f", "F", "đ", "ª"},
    {0x0A, "g", "G", "ŋ", "Ŋ"},
    {0x0B, "h", "H", "ħ", "Ħ"},
    {0x0D, "j", "J", "", ""},
    {0x0E, "k", "K", "ĸ", "&"},
    {0x0F, "l", "L", "ł", "Ł"},
    {0x33, ";", ":", "dead:´", ""},
    {0x34, "'", "@", "dead:^", ""},
    {0x31, "#", "~", "dead:`", ""},
    {0x64, "\\", "|", "|", "¦"},
    {0x1D, "z", "Z", "«", "<"},
    {0x1B, "x", "X", "»", ">"},
    {0x06, "c", "C", "¢", "©"},
    {0x19, "v", "V", "„", "‚"},
    {0x05, "b", "B", "“", "‘"},
    {0x11, "n", "N", "”", "’"},
    {0x10, "m", "M", "µ", "º"},
    {0x36, ",", "<", "•", "×"},
    {0x37, ".", ">", "·", "÷"},
    {0x38, "/", "?", "", ""},
    {0x2C, " ", " ", " ", " "},
};
// Accented letters: the accent, then pairs of base letter and result.
struct Accent {
  // The accent as it appears after deadPrefix in the tables; lookups compare it with that text.
  std::string_view accent;
  // Twelve slots, the most any accent uses (´). An accent with fewer pairs leaves the remaining
  // slots as empty views, which compose() and characters() skip.
  std::string_view pairs[12][2];
};
// Each accent that follows deadPrefix in the four tables (^, ¨, ´, `, ~ and ¸) has an entry here.
// An accent without one would compose only as itself followed by the base, and characters() would
// list only the bare accent.
constexpr Accent accents[] = {
    {"^", {{"a", "â"}, {"e", "ê"}, {"i", "î"}, {"o", "ô"}, {"u", "û"}, {"A", "Â"},
           {"E", "Ê"}, {"I", "Î"}, {"O", "Ô"}, {"U", "Û"}}},
    {"¨", {{"a", "ä"}, {"e", "ë"}, {"i", "ï"}, {"o", "ö"}, {"u", "ü"}, {"y", "ÿ"},
           {"A", "Ä"}, {"E", "Ë"}, {"I", "Ï"}, {"O", "Ö"}, {"U", "Ü"}}},
    {"´", {{"a", "á"}, {"e", "é"}, {"i", "í"}, {"o", "ó"}, {"u", "ú"}, {"y", "ý"},
           {"A", "Á"}, {"E", "É"}, {"I", "Í"}, {"O", "Ó"}, {"U", "Ú"}, {"Y", "Ý"}}},
    {"`", {{"a", "à"}, {"e", "è"}, {"i", "ì"}, {"o", "ò"}, {"u", "ù"}, {"A", "À"},
           {"E", "È"}, {"I", "Ì"}, {"O", "Ò"}, {"U", "Ù"}}},
    {"~", {{"a", "ã"}, {"n", "ñ"}, {"o", "õ"}, {"A", "Ã"}, {"N", "Ñ"}, {"O", "Õ"}}},
    {"¸", {{"c", "ç"}, {"C", "Ç"}}},
};

// The lower-case letters the plain levels above hold, and their capitals.
constexpr std::string_view capitals[][2] = {
    {"a", "A"}, {"b", "B"}, {"c", "C"}, {"d", "D"}, {"e", "E"}, {"f", "F"}, {"g", "G"}, {"h", "H"},
    {"i", "I"}, {"j", "J"}, {"k", "K"}, {"l", "L"}, {"m", "M"}, {"n", "N"}, {"o", "O"}, {"p", "P"},
    {"q", "Q"}, {"r", "R"}, {"s", "S"}, {"t", "T"}, {"u", "U"}, {"v", "V"}, {"w", "W"}, {"x", "X"},
    {"y", "Y"}, {"z", "Z"}, {"é", "É"}, {"è", "È"}, {"ç", "Ç"}, {"à", "À"}, {"ù", "Ù"}, {"ä", "Ä"},
    {"ö", "Ö"}, {"ü", "Ü"},
};

// Linear search of capitals; the empty view means the text is none of its lower-case letters, as
// for digits, punctuation or a "dead:" level.
std::string_view capital(std::string_view letter) {
  for (const auto& pair : capitals) {
    if (pair[0] == letter) return pair[1];
  }
  return {};
}

}  // namespace

std::string_view capsLockLevel(const Key& key, bool shift) {
  const std::string_view upper = capital(key.plain);
  // Keys whose plain level has no capital, such as the AZERTY "&" key or a "dead:^" level, fall
  // back to the plain and Shift levels with Option up.
  if (upper.empty()) return level(key, shift, false);
  // The comparison is of text, not of pointers. German ü key (ü, Ü): the capital Ü equals the
  // Shift level, so Caps Lock alone gives Ü and Shift with it gives ü back.
  if (upper == key.shift) return shift ? key.plain : key.shift;
  // AZERTY ù key (ù, %): the capital Ù differs from the Shift level, so Caps Lock alone gives Ù
  // and Shift with it gives %.
  return shift ? std::string_view(key.shift) : upper;
}

// The switch lists every enumerator; the final return only catches a value cast from outside the
// enum, which gets the US table.
std::span<const Key> keys(KeyLayout layout) {
  switch (layout) {
    case KeyLayout::us: return us;
    case KeyLayout::frenchAzerty: return frenchAzerty;
    case KeyLayout::germanQwertz: return germanQwertz;
    case KeyLayout::uk: return uk;
  }
  return us;
}

const Key* key(KeyLayout layout, std::uint8_t usage) {
  // Tables carry no row for 0x32, so it is folded onto 0x31 before the search; any other usage
  // without a row, such as 0x28, gives null.
  if (usage == 0x32) usage = 0x31;
  const auto all = keys(layout);
  // Linear search of one table's rows, returning the first row with that usage.
  const auto found = std::find_if(all.begin(), all.end(), [&](const Key& k) { return k.usage == usage; });
  return found == all.end() ? nullptr : &*found;
}

// Levels the table writes as "" come back as empty views, and a dead level comes back with its
// "dead:" prefix for the caller to compose.
std::string_view level(const Key& key, bool shift, bool option) {
  if (option) return shift ? key.shiftOption : key.option;
  return shift ? key.shift : key.plain;
}

std::string compose(std::string_view accent, std::string_view base) {
  // A space after any dead key gives the bare accent, whether or not the accent has an entry in
  // accents.
  if (base == " ") return std::string(accent);
  for (const auto& entry : accents) {
    if (accent != entry.accent) continue;
    for (const auto& pair : entry.pairs) {
      // The empty check keeps an empty base from matching an unused slot and returning an empty
      // result; an empty base instead falls through to the accent alone. ("´", "e") gives "é".
      if (!pair[0].empty() && base == pair[0]) return std::string(pair[1]);
    }
  }
  // Reached when no pair matched or the accent has no entry: ("^", "x") gives "^x", both
  // characters typed.
  return std::string(accent) + std::string(base);
}

std::vector<std::string> characters(KeyLayout layout) {
  std::vector<std::string> all;
  for (const Key& k : keys(layout)) {
    // Levels are visited in plain, Shift, Option, Shift+Option order and nothing is deduplicated:
    // the space key alone adds " " four times, and an accent on two levels of one key lists its
    // letters twice.
    for (const std::string_view typed : {k.plain, k.shift, k.option, k.shiftOption}) {
      if (typed.empty()) continue;
      if (!typed.starts_with(deadPrefix)) {
        all.emplace_back(typed);
        continue;
      }
      // For example "dead:¸" adds "¸", then "ç" and "Ç" from its accents entry.
      const auto accent = typed.substr(deadPrefix.size());
      all.emplace_back(accent);
      for (const auto& entry : accents) {
        if (entry.accent != accent) continue;
        for (const auto& pair : entry.pairs) {
          if (!pair[1].empty()) all.emplace_back(pair[1]);
        }
      }
    }
  }
  return all;
}

}  // namespace vantel::LayoutKeys
