#include "core/input/paste_planner.hpp"

#include <utf8proc.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <map>
#include <memory>
#include <utility>

namespace vantel::PastePlanner {
namespace {

// One user-perceived character and its code points.
struct Character {
  std::string bytes;
  std::vector<utf8proc_int32_t> points;
};

// Invalid bytes are dropped; a line end of CR LF is one character, as Unicode has it.
std::vector<Character> characters(std::string_view text) {
  std::vector<Character> all;
  utf8proc_int32_t state = 0;
  utf8proc_int32_t previous = -1;
  std::size_t offset = 0;
  while (offset < text.size()) {
    utf8proc_int32_t point = 0;
    const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(text.data() + offset);
    const auto length = utf8proc_iterate(bytes, static_cast<utf8proc_ssize_t>(text.size() - offset), &point);
    if (length <= 0) {
      ++offset;
      continue;
    }
    if (previous < 0 || utf8proc_grapheme_break_stateful(previous, point, &state)) all.emplace_back();
    all.back().bytes.append(text.substr(offset, static_cast<std::size_t>(length)));
    all.back().points.push_back(point);
    previous = point;
    offset += static_cast<std::size_t>(length);
  }
  return all;
}

bool isLineEnd(const Character& c) { return c.bytes == "\n" || c.bytes == "\r" || c.bytes == "\r\n"; }

bool isControl(const Character& c) {
  if (c.points.size() != 1) return false;
  const auto category = utf8proc_category(c.points.front());
  return category == UTF8PROC_CATEGORY_CC || category == UTF8PROC_CATEGORY_CF;
}

bool isSpace(const Character& c) {
  return c.points.size() == 1 && utf8proc_category(c.points.front()) == UTF8PROC_CATEGORY_ZS;
}

// Composed form, so that e and a combining acute from the clipboard find the é key.
std::string composed(const std::string& bytes) {
  auto* nfc = utf8proc_NFC(reinterpret_cast<const utf8proc_uint8_t*>(bytes.c_str()));
  if (nfc == nullptr) return bytes;
  std::string result(reinterpret_cast<const char*>(nfc));
  std::free(nfc);
  return result;
}

// How a character is best typed: fewest strokes, then the least reach (plain before Shift
// before Option), then the table's order.
struct Way {
  std::vector<KeyStroke> strokes;
  int reach = 0;
};

bool better(const Way& a, const Way& b) {
  return std::make_pair(a.strokes.size(), a.reach) < std::make_pair(b.strokes.size(), b.reach);
}

using Ways = std::map<std::string, Way, std::less<>>;

void offer(Ways& ways, const std::string& character, Way way) {
  auto found = ways.find(character);
  if (found == ways.end()) {
    ways.emplace(character, std::move(way));
  } else if (better(way, found->second)) {
    found->second = std::move(way);
  }
}

struct Level {
  bool shift;
  bool option;
  std::uint8_t modifiers;
};
constexpr std::array<Level, 4> levels{{
    {false, false, 0},
    {true, false, shift},
    {false, true, option},
    {true, true, shift | option},
}};

Ways waysFor(KeyLayout layout) {
  Ways ways;
  struct Dead {
    std::string accent;
    KeyStroke stroke;
    int reach;
  };
  std::vector<Dead> deadKeys;
  for (const LayoutKeys::Key& key : LayoutKeys::keys(layout)) {
    // A US keyboard has no key left of Z; the phone's US layout may give it anything.
    if (layout == KeyLayout::us && key.usage == 0x64) continue;
    for (int i = 0; i < int(levels.size()); ++i) {
      const Level& level = levels[std::size_t(i)];
      const std::string_view typed = LayoutKeys::level(key, level.shift, level.option);
      if (typed.empty()) continue;
      const KeyStroke stroke{level.modifiers, key.usage};
      if (typed.starts_with(LayoutKeys::deadPrefix)) {
        deadKeys.push_back({std::string(typed.substr(LayoutKeys::deadPrefix.size())), stroke, i});
        continue;
      }
      offer(ways, std::string(typed), {{stroke}, i});
    }
    // Caps Lock around the key: the capitals that have no key of their own.
    const std::string_view capital = LayoutKeys::capsLockLevel(key, false);
    if (capital != key.plain && capital != key.shift) {
      offer(ways, std::string(capital), {{{0, capsLockUsage}, {0, key.usage}, {0, capsLockUsage}}, 0});
    }
  }
  // A dead key and the letter it accents; before a space, the accent alone.
  const Ways direct = ways;
  for (const Dead& dead : deadKeys) {
    for (const auto& [base, way] : direct) {
      const std::string result = LayoutKeys::compose(dead.accent, base);
      if (result == dead.accent + base) continue;
      Way composedWay{{dead.stroke}, dead.reach + way.reach};
      composedWay.strokes.insert(composedWay.strokes.end(), way.strokes.begin(), way.strokes.end());
      offer(ways, result, std::move(composedWay));
    }
  }
  return ways;
}

const Ways& waysOf(KeyLayout layout) {
  static const std::array<Ways, 4> all{waysFor(KeyLayout::us), waysFor(KeyLayout::frenchAzerty),
                                       waysFor(KeyLayout::germanQwertz), waysFor(KeyLayout::uk)};
  return all[static_cast<std::size_t>(layout)];
}

}  // namespace

PastePlan plan(KeyLayout layout, std::string_view text) {
  const Ways& ways = waysOf(layout);
  const Way& space = ways.at(" ");
  PastePlan plan;
  auto add = [&plan](const Way& way) {
    plan.strokes.insert(plan.strokes.end(), way.strokes.begin(), way.strokes.end());
    ++plan.characters;
  };
  for (const Character& c : characters(text)) {
    if (isLineEnd(c)) {
      add({{{0, returnUsage}}, 0});
    } else if (c.bytes == "\t") {
      add({{{0, tabUsage}}, 0});
    } else if (const auto found = ways.find(composed(c.bytes)); found != ways.end()) {
      add(found->second);
    } else if (isSpace(c)) {
      // No-break and thin spaces (French typography puts them before « ; : ! ? ») show as spaces.
      add(space);
    } else if (isControl(c)) {
      continue;
    } else if (std::find(plan.untypable.begin(), plan.untypable.end(), c.bytes) == plan.untypable.end()) {
      plan.untypable.push_back(c.bytes);
    }
  }
  return plan;
}

std::vector<std::string> textChunks(std::string_view text, std::size_t maxCharacters) {
  if (maxCharacters < 1) std::abort();
  std::vector<std::string> chunks;
  std::size_t inChunk = 0;
  for (const Character& c : characters(text)) {
    std::string piece = c.bytes;
    if (isLineEnd(c)) {
      piece = "\n";
    } else if (c.bytes != "\t" && c.points.size() == 1 && utf8proc_category(c.points.front()) == UTF8PROC_CATEGORY_CC) {
      continue;
    }
    if (chunks.empty() || inChunk == maxCharacters) {
      chunks.emplace_back();
      inChunk = 0;
    }
    chunks.back() += piece;
    ++inChunk;
  }
  return chunks;
}

}  // namespace vantel::PastePlanner
