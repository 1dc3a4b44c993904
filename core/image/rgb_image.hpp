#pragma once
// An opaque picture of 3 bytes per pixel (red, green, blue), rows tightly packed, row 0 at
// the top.

#include <cstdint>
#include <vector>

namespace vantel {

struct RGBImage {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::vector<std::uint8_t> pixels;

  bool operator==(const RGBImage&) const = default;
};

}  // namespace vantel
