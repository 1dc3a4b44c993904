// The virtual phone's encoder: what it gives is H.264 the way the phone's sample buffers carry
// it, and it decodes, with an independent decoder, to the picture it was given.

#include "sim/h264_encoder.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "tests/fixtures/h264/h264_reader.hpp"
#include "tests/fixtures/image/test_frames.hpp"

namespace vantel {
namespace {

constexpr int idrSlice = 5, slice = 1, sequenceParameters = 7, pictureParameters = 8;

std::unique_ptr<H264Encoder> makeEncoder() {
  auto created = H264Encoder::create();
  if (auto* reason = std::get_if<std::string>(&created)) {
    ADD_FAILURE() << *reason;
    return nullptr;
  }
  return std::move(std::get<std::unique_ptr<H264Encoder>>(created));
}

// A picture with structure in both directions, moved by `shift` so that frames differ.
std::uint8_t pattern(int x, int y, int shift) {
  const bool block = ((x + shift) / 16 + y / 16) % 2 == 0;
  return static_cast<std::uint8_t>(block ? 40 + (y % 64) : 200 - (x % 48));
}

std::shared_ptr<const Frame> frameOf(PixelFormat format, int width, int height, int shift, std::uint8_t cb = 90,
                                     std::uint8_t cr = 180) {
  const auto luma = [shift](std::int32_t x, std::int32_t y) { return pattern(x, y, shift); };
  // Padded rows: an encoder that ignores bytesPerRow shows it.
  return format == PixelFormat::nv12 ? TestFrames::nv12(width, height, luma, cb, cr, 8)
                                     : TestFrames::i420(width, height, luma, cb, cr, 8);
}

struct StreamCase {
  const char* name;
  PixelFormat format;
  int width, height;
};

const StreamCase streams[] = {
    {"nv12 even", PixelFormat::nv12, 96, 160},
    {"nv12 odd sides", PixelFormat::nv12, 121, 201},  // like the phone's 1179 pixels
    {"i420 odd sides", PixelFormat::i420, 121, 201},
};

TEST(H264Encoder, accessUnitsAreLengthPrefixedNALUnitsWithTheirRecord) {
  for (const auto& test : streams) {
    SCOPED_TRACE(test.name);
    auto encoder = makeEncoder();
    ASSERT_TRUE(encoder);
    std::vector<H264AccessUnit> units;
    for (int i = 0; i < 3; ++i) {
      auto unit = encoder->encode(*frameOf(test.format, test.width, test.height, i * 5));
      ASSERT_TRUE(unit);
      units.push_back(std::move(*unit));
    }
    const auto& format = units[0].format;
    ASSERT_TRUE(format);
    EXPECT_EQ(format->width, test.width + test.width % 2);
    EXPECT_EQ(format->height, test.height + test.height % 2);
    const auto record = H264Reader::configuration(format->avcC);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->lengthSize, 4);
    ASSERT_EQ(record->sps.size(), 1u);
    ASSERT_EQ(record->pps.size(), 1u);
    EXPECT_EQ(record->sps[0][0] & 0x1F, sequenceParameters);
    EXPECT_EQ(record->sps[0][1], record->profile);  // the record repeats the SPS's profile
    EXPECT_EQ(record->pps[0][0] & 0x1F, pictureParameters);

    for (std::size_t i = 0; i < units.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(units[i].format, format) << "one stream, one format";
      const auto types = H264Reader::nalTypes(units[i].nalUnits);
      ASSERT_TRUE(types) << "lengths do not walk the access unit";
      // Slices only, as the phone sends them: its parameter sets are in avcC alone.
      EXPECT_EQ(*types, std::vector<int>(types->size(), i == 0 ? idrSlice : slice));
      EXPECT_FALSE(types->empty());
      EXPECT_EQ(units[i].keyFrame, i == 0);
    }
  }
}

// What a phone's stream is made of (its avcC: High profile, CABAC in the picture parameters;
// its samples: one slice a picture), and the cheap stream's opposite choices.
TEST(H264Encoder, thePhoneShapedStreamIsHighProfileCabacWithOneSliceAPicture) {
  constexpr int baseline = 66, high = 100;
  struct Case {
    const char* name;
    bool phoneShaped;
    int profile;
    bool cabac;
  };
  const Case cases[] = {{"phone-shaped", true, high, true}, {"cheap", false, baseline, false}};
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    H264Encoder::Settings settings;
    settings.phoneShaped = test.phoneShaped;
    settings.threads = 4;  // the cheap stream would cut its pictures in four; the phone's does not
    auto created = H264Encoder::create(settings);
    ASSERT_TRUE(std::holds_alternative<std::unique_ptr<H264Encoder>>(created));
    auto& encoder = *std::get<std::unique_ptr<H264Encoder>>(created);
    std::vector<H264AccessUnit> units;
    for (int i = 0; i < 3; ++i) {
      auto unit = encoder.encode(*frameOf(PixelFormat::nv12, 320, 640, i * 9));
      ASSERT_TRUE(unit);
      units.push_back(std::move(*unit));
    }
    const auto record = H264Reader::configuration(units[0].format->avcC);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->profile, test.profile);
    // Picture parameter set 0 of sequence set 0 begins with two one-bit exp-Golomb zeros,
    // then entropy_coding_mode_flag.
    ASSERT_EQ(record->pps.size(), 1u);
    ASSERT_GE(record->pps[0].size(), 2u);
    ASSERT_EQ(record->pps[0][1] & 0xC0, 0xC0);
    EXPECT_EQ((record->pps[0][1] >> 5) & 1, test.cabac ? 1 : 0);
    if (test.phoneShaped) {
      for (const auto& unit : units) EXPECT_EQ(H264Reader::nalTypes(unit.nalUnits)->size(), 1u);
    }
  }
}

TEST(H264Encoder, decodesToThePictureItWasGiven) {
  for (const auto& test : streams) {
    SCOPED_TRACE(test.name);
    auto encoder = makeEncoder();
    ASSERT_TRUE(encoder);
    std::vector<std::vector<std::uint8_t>> units;
    std::shared_ptr<const H264StreamFormat> format;
    for (int i = 0; i < 2; ++i) {
      auto unit = encoder->encode(*frameOf(test.format, test.width, test.height, i * 7));
      ASSERT_TRUE(unit);
      format = unit->format;
      units.push_back(unit->nalUnits);
    }
    std::string error;
    const auto pictures = H264Reader::decode(format->avcC, format->width, format->height, units, &error);
    ASSERT_EQ(pictures.size(), units.size()) << error;
    for (std::size_t i = 0; i < pictures.size(); ++i) {
      const auto& picture = pictures[i];
      ASSERT_EQ(picture.width, format->width);
      ASSERT_EQ(picture.height, format->height);
      const int shift = static_cast<int>(i) * 7;
      double difference = 0;
      for (int y = 0; y < test.height; ++y) {
        for (int x = 0; x < test.width; ++x) difference += std::abs(picture.lumaAt(x, y) - pattern(x, y, shift));
      }
      EXPECT_LT(difference / (test.width * test.height), 4.0) << "picture " << i;
      // The padding repeats the last column and row rather than showing stray bytes.
      const int lastX = test.width - 1, lastY = test.height - 1;
      EXPECT_LE(std::abs(picture.lumaAt(picture.width - 1, lastY / 2) - pattern(lastX, lastY / 2, shift)), 12);
      EXPECT_LE(std::abs(picture.lumaAt(lastX / 2, picture.height - 1) - pattern(lastX / 2, lastY, shift)), 12);
      // Cb and Cr stay in their places.
      EXPECT_NEAR(picture.cbAt(test.width / 2, test.height / 2), 90, 6);
      EXPECT_NEAR(picture.crAt(test.width / 2, test.height / 2), 180, 6);
    }
  }
}

TEST(H264Encoder, aNewSizeOrARestartBeginsANewStreamWithAKeyFrame) {
  auto encoder = makeEncoder();
  ASSERT_TRUE(encoder);
  const auto portrait = encoder->encode(*frameOf(PixelFormat::nv12, 96, 160, 0));
  const auto next = encoder->encode(*frameOf(PixelFormat::nv12, 96, 160, 3));
  const auto landscape = encoder->encode(*frameOf(PixelFormat::nv12, 160, 96, 0));
  ASSERT_TRUE(portrait && next && landscape);
  EXPECT_FALSE(next->keyFrame);
  EXPECT_TRUE(landscape->keyFrame);
  EXPECT_NE(landscape->format, portrait->format);
  EXPECT_EQ(landscape->format->width, 160);
  EXPECT_EQ(landscape->format->height, 96);

  encoder->restart();
  const auto restarted = encoder->encode(*frameOf(PixelFormat::nv12, 160, 96, 5));
  ASSERT_TRUE(restarted);
  EXPECT_TRUE(restarted->keyFrame);
  EXPECT_NE(restarted->format, landscape->format) << "a restarted stream announces its format again";
  // The landscape stream decodes on its own, from its key frame.
  const auto pictures = H264Reader::decode(landscape->format->avcC, 160, 96, {landscape->nalUnits});
  ASSERT_EQ(pictures.size(), 1u);
  EXPECT_EQ(pictures[0].width, 160);
}

}  // namespace
}  // namespace vantel
