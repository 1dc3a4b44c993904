#pragma once
// A small grey-level copy of a video frame, row 0 at the top.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace vantel {

struct LumaGrid {
  LumaGrid(std::int64_t w, std::int64_t h, std::vector<std::uint8_t> p) : width(w), height(h), pixels(std::move(p)) {
    if (width < 0 || height < 0 || static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) != pixels.size()) {
      std::fprintf(stderr, "LumaGrid: %lld x %lld does not match %zu bytes\n", static_cast<long long>(width),
                   static_cast<long long>(height), pixels.size());
      std::abort();
    }
  }

  std::int64_t width;
  std::int64_t height;
  std::vector<std::uint8_t> pixels;

  bool operator==(const LumaGrid&) const = default;
};

}  // namespace vantel
