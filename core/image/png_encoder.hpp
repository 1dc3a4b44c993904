#pragma once
// PNG files in memory, through libpng.

#include <cstdint>
#include <optional>
#include <vector>

#include "core/image/rgb_image.hpp"

namespace vantel::PNGEncoder {

// An 8-bit RGB PNG of the whole image; none when libpng refuses it (an empty image included).
std::optional<std::vector<std::uint8_t>> encode(const RGBImage& image);

}  // namespace vantel::PNGEncoder
