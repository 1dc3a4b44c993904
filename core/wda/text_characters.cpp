#include "core/wda/text_characters.hpp"

#include <utf8proc.h>

namespace vantel::TextCharacters {

std::optional<std::vector<std::string>> split(std::string_view text) {
  std::vector<std::string> characters;
  utf8proc_int32_t state = 0;
  utf8proc_int32_t previous = -1;
  std::size_t offset = 0;
  while (offset < text.size()) {
    utf8proc_int32_t codePoint = 0;
    const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(text.data() + offset);
    const auto length = utf8proc_iterate(bytes, static_cast<utf8proc_ssize_t>(text.size() - offset), &codePoint);
    if (length <= 0) return std::nullopt;
    const auto piece = text.substr(offset, static_cast<std::size_t>(length));
    if (previous < 0 || utf8proc_grapheme_break_stateful(previous, codePoint, &state)) {
      characters.emplace_back(piece);
    } else {
      characters.back().append(piece);
    }
    previous = codePoint;
    offset += static_cast<std::size_t>(length);
  }
  return characters;
}

}  // namespace vantel::TextCharacters
