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

// Slices must join into one stream whatever their number: one row each, uneven, or one.
TEST(PNGEncoder, EveryFilterLevelAndSliceCountReadsBackTheSame) {
  RGBImage image{33, 17, {}};
  for (std::size_t i = 0; i < 33 * 17 * 3; ++i) image.pixels.push_back(static_cast<std::uint8_t>((i * i) % 251));
  using Filter = PNGEncoder::Filter;
  for (Filter filter : {Filter::none, Filter::sub, Filter::up}) {
    for (int level : {1, 6, 9}) {
      for (unsigned threads : {1u, 3u, 17u, 40u}) {
        const auto bytes = PNGEncoder::encode(image, {level, filter, threads});
        ASSERT_TRUE(bytes) << static_cast<int>(filter) << " " << level << " " << threads;
        EXPECT_EQ(TestFrames::decodePNG(*bytes), image) << static_cast<int>(filter) << " " << level << " " << threads;
      }
    }
  }
}

// Large enough to be cut into slices by default.
TEST(PNGEncoder, APhoneSizedScreenReadsBackTheSame) {
  RGBImage image{1170, 2532, {}};
  image.pixels.resize(1170u * 2532u * 3u);
  for (std::size_t i = 0; i < image.pixels.size(); ++i) image.pixels[i] = static_cast<std::uint8_t>((i / 7) ^ (i / 5000));
  const auto bytes = PNGEncoder::encode(image);
  ASSERT_TRUE(bytes);
  EXPECT_TRUE(TestFrames::decodePNG(*bytes) == image);
}

TEST(PNGEncoder, RefusesEmptyOrInconsistentImages) {
  EXPECT_FALSE(PNGEncoder::encode(RGBImage{}));
  EXPECT_FALSE(PNGEncoder::encode(RGBImage{2, 2, std::vector<std::uint8_t>(11)}));
}

}  // namespace
}  // namespace vantel
