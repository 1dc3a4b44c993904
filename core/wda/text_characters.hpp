#pragma once
// User-perceived characters (extended grapheme clusters), so that "é" written as e plus a
// combining accent, or a family emoji, stays one element.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantel::TextCharacters {

// None when `text` is not valid UTF-8.
std::optional<std::vector<std::string>> split(std::string_view text);

}  // namespace vantel::TextCharacters
