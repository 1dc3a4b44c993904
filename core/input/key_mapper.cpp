/*
 * Turns one key press into the text sent on the WebDriverAgent channel: fixed characters for
 * Return, keypad Enter, Tab and Delete, nothing for shortcuts and Escape, and otherwise the
 * event's own text with function-key code points and control and format characters stripped out.
 */
#include "core/input/key_mapper.hpp"

#include <utf8proc.h>

namespace vantel {
namespace KeyMapper {
namespace {

// U+F700...U+F8FF: where the Mac puts arrows, function keys, Home, End and the like.
constexpr utf8proc_int32_t functionKeysFirst = 0xF700;
constexpr utf8proc_int32_t functionKeysLast = 0xF8FF;

// The range test comes first because those private-use code points fall in neither of the two
// categories dropped below, Cc (control) and Cf (format).
bool isTyped(utf8proc_int32_t scalar) {
  if (scalar >= functionKeysFirst && scalar <= functionKeysLast) return false;
  const utf8proc_category_t category = utf8proc_category(scalar);
  return category != UTF8PROC_CATEGORY_CC && category != UTF8PROC_CATEGORY_CF;
}

std::string typedScalars(const std::string& characters) {
  std::string kept;
  const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(characters.data());
  const auto size = static_cast<utf8proc_ssize_t>(characters.size());
  utf8proc_ssize_t offset = 0;
  while (offset < size) {
    utf8proc_int32_t scalar = -1;
    const utf8proc_ssize_t length = utf8proc_iterate(bytes + offset, size - offset, &scalar);
    // A zero or negative length means no scalar could be read at this offset; moving on by one
    // byte lets decoding resume at the next readable sequence.
    if (length <= 0) {  // not UTF-8: skip the byte
      ++offset;
      continue;
    }
    // The scalar's own bytes are copied unchanged, so the kept text is still valid UTF-8.
    if (isTyped(scalar)) kept.append(characters, static_cast<std::size_t>(offset), static_cast<std::size_t>(length));
    offset += length;
  }
  return kept;
}

}  // namespace

std::optional<std::string> text(std::uint16_t keyCode, const std::optional<std::string>& characters,
                                bool command, bool control) {
  if (command || control) return std::nullopt;
  switch (keyCode) {
    case KeyCode::returnKey:
    case KeyCode::enter: return "\n";
    case KeyCode::tab: return "\t";
    case KeyCode::delete_: return std::string(deleteKey);
    case KeyCode::escape: return std::nullopt;
    default: break;
  }
  if (!characters || characters->empty()) return std::nullopt;
  std::string kept = typedScalars(*characters);
  if (kept.empty()) return std::nullopt;
  return kept;
}

}  // namespace KeyMapper
}  // namespace vantel
