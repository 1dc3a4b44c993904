#pragma once
// Base64 decoding that skips every character outside the alphabet (line breaks, spaces), as
// the agent wraps its screenshots at 64 or 76 columns.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace vantel::Base64 {

// None when what remains is not whole, correctly padded Base64.
std::optional<std::vector<std::uint8_t>> decodeIgnoringUnknown(std::string_view text);

}  // namespace vantel::Base64
