#pragma once
// PNG files in memory, written with zlib. The rows are cut into slices that are filtered and
// compressed on their own threads, then joined into the one zlib stream a PNG holds (as pigz
// joins gzip members), so a phone-sized screen takes a fraction of one thread's time.

#include <cstdint>
#include <optional>
#include <vector>

#include "core/image/rgb_image.hpp"

namespace vantel::PNGEncoder {

// The row filters worth their cost on screens; `up` compresses them best for the time.
enum class Filter { none, sub, up };

struct Options {
  int level = 1;  // zlib's compression level, 1 to 9
  Filter filter = Filter::up;
  unsigned threads = 0;  // slices, one thread each, at most one per row; 0: one per processor,
                         // at most 8, fewer for small images
};

// An 8-bit RGB PNG of the whole image; none for an empty or inconsistent image, or one too
// large for a PNG of 32-bit chunk lengths.
std::optional<std::vector<std::uint8_t>> encode(const RGBImage& image, const Options& options = {});

}  // namespace vantel::PNGEncoder
