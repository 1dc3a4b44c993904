#include <gtest/gtest.h>

#include "core/image/png_encoder.hpp"
#include "tests/fixtures/image/test_frames.hpp"

namespace vantel {
namespace {

TEST(PNGEncoder, WritesAnRGBFileThatReadsBackToTheSamePixels) {
  RGBImage image{5, 3, {}};
  for (std::size_t i = 0; i < 5 * 3 * 3; ++i) image.pixels.push_back(static_cast<std::uint8_t>(i * 17));
  auto bytes = PNGEncoder::encode(image);
  ASSERT_TRUE(bytes);
  const std::vector<std::uint8_t> signature{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  EXPECT_TRUE(std::equal(signature.begin(), signature.end(), bytes->begin()));
  EXPECT_EQ(TestFrames::decodePNG(*bytes), image);
}

TEST(PNGEncoder, RefusesEmptyOrInconsistentImages) {
  EXPECT_FALSE(PNGEncoder::encode(RGBImage{}));
  EXPECT_FALSE(PNGEncoder::encode(RGBImage{2, 2, std::vector<std::uint8_t>(11)}));
}

}  // namespace
}  // namespace vantel
