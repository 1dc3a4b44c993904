#include <gtest/gtest.h>

#include "core/image/frame.hpp"

namespace vantel {
namespace {

FramePlane plane(std::int64_t bytesPerRow, std::size_t size) { return {bytesPerRow, std::vector<std::uint8_t>(size)}; }

TEST(Frame, BGRAAcceptsOnlyPlanesThatHoldEveryRow) {
  struct Case {
    const char* what;
    std::int32_t width, height;
    std::int64_t bytesPerRow;
    std::size_t size;
    bool accepted;
  };
  const Case cases[] = {
      {"tight rows", 3, 2, 12, 24, true},
      {"padded rows", 3, 2, 16, 32, true},
      {"last row without its padding", 3, 2, 16, 28, true},
      {"rows shorter than the width", 3, 2, 11, 24, false},
      {"one byte missing", 3, 2, 12, 23, false},
      {"empty frame", 0, 0, 0, 0, true},
      {"one row, no padding", 3, 1, 12, 12, true},
      {"negative width", -1, 2, 0, 0, false},
      // 4 x 2^62 wraps to 0 in 64 bits: the rows would seem to fit in 24 bytes.
      {"rows so far apart their span wraps", 3, 5, std::int64_t{1} << 62, 24, false},
      {"negative row stride", 3, 2, -12, 24, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Frame::bgra(c.width, c.height, plane(c.bytesPerRow, c.size)) != nullptr, c.accepted) << c.what;
  }
}

TEST(Frame, NV12RoundsTheChromaPlaneUpForOddSizes) {
  struct Case {
    const char* what;
    std::int64_t chromaBytesPerRow;
    std::size_t chromaSize;
    bool accepted;
  };
  // A 3 x 3 frame: its Cb/Cr plane needs 2 rows of 2 pairs (4 bytes).
  const Case cases[] = {
      {"rounded up", 4, 8, true},
      {"rows one pair short", 2, 8, false},
      {"one row short", 4, 4, false},
  };
  for (const auto& c : cases) {
    auto frame = Frame::nv12(3, 3, plane(3, 9), plane(c.chromaBytesPerRow, c.chromaSize));
    EXPECT_EQ(frame != nullptr, c.accepted) << c.what;
  }
  EXPECT_EQ(Frame::nv12(3, 3, plane(3, 8), plane(4, 8)), nullptr) << "luma plane short";
}

}  // namespace
}  // namespace vantel
