// The virtual phone's pictures as a host decodes them: whatever the screen went through, the
// decoded picture is the one the phone rendered, up to coding noise.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "core/runtime/manual_loop.hpp"
#include "sim/h264_encoder.hpp"
#include "sim/phone_renderer.hpp"
#include "sim/virtual_phone.hpp"
#include "tests/fixtures/h264/h264_reader.hpp"

namespace vantel {
namespace {

struct Difference {
  double mean = 0;
  double worstBlock = 0;  // the mean over the 32 x 32 block that differs most: a band shows there
};

Difference lumaDifference(const H264Reader::Picture& picture, const Frame& frame) {
  constexpr int block = 32;
  Difference result;
  double total = 0;
  for (int top = 0; top < frame.height(); top += block) {
    for (int left = 0; left < frame.width(); left += block) {
      double sum = 0;
      int count = 0;
      for (int y = top; y < std::min(top + block, frame.height()); ++y) {
        const std::uint8_t* row = frame.plane(0).row(y);
        for (int x = left; x < std::min(left + block, frame.width()); ++x, ++count) {
          sum += std::abs(picture.lumaAt(x, y) - row[x]);
        }
      }
      total += sum;
      result.worstBlock = std::max(result.worstBlock, sum / count);
    }
  }
  result.mean = total / (static_cast<double>(frame.width()) * frame.height());
  return result;
}

// As the phone streams its screen: a picture each time it changes, none while it is still.
// Opening an app and going home replaces the whole screen, twice a round.
TEST(PhonePictures, appsOpenedAndLeftManyTimesLeaveNoTraceOnTheScreen) {
  {
    ManualLoop loop;
    // Half the phone's size each way: the fault shows as well, at a quarter of the cost.
    auto phone = VirtualPhone::create(loop, PhoneScreen{590, 1278, 1.5});
    PhoneRenderer renderer(phone);
    auto created = H264Encoder::create();
    ASSERT_TRUE(std::holds_alternative<std::unique_ptr<H264Encoder>>(created)) << std::get<std::string>(created);
    auto& encoder = *std::get<std::unique_ptr<H264Encoder>>(created);
    const auto layout = VirtualPhone::Layout::of(phone->pictureSize());

    std::vector<std::shared_ptr<const Frame>> shown;
    std::vector<std::vector<std::uint8_t>> units;
    std::shared_ptr<const H264StreamFormat> format;
    const auto show = [&] {
      shown.push_back(renderer.render(PixelFormat::nv12));
      auto unit = encoder.encode(*shown.back());
      ASSERT_TRUE(unit);
      format = unit->format;
      units.push_back(std::move(unit->nalUnits));
    };
    show();
    for (int round = 0; round < 16; ++round) {
      phone->tap(layout.icon(round % 4).origin);
      show();
      phone->pressHome();
      show();
    }
    ASSERT_FALSE(HasFailure());

    std::string error;
    const auto pictures = H264Reader::decode(format->avcC, format->width, format->height, units, &error);
    ASSERT_EQ(pictures.size(), units.size()) << error;
    for (std::size_t i = 0; i < pictures.size(); ++i) {
      const auto difference = lumaDifference(pictures[i], *shown[i]);
      EXPECT_LT(difference.mean, 1.0) << "picture " << i;
      EXPECT_LT(difference.worstBlock, 4.0) << "picture " << i;
    }
  }
}

std::vector<std::uint8_t> bytesOf(const Frame& frame) {
  std::vector<std::uint8_t> bytes;
  for (std::size_t plane = 0; plane < (frame.format() == PixelFormat::nv12 ? 2u : 1u); ++plane) {
    const auto& p = frame.plane(plane);
    bytes.insert(bytes.end(), p.data(), p.data() + p.size());
  }
  return bytes;
}

// The renderer keeps the screen in one form at a time; asked for the other, it draws the same
// screen again, the pointer on it, whatever it was asked for before.
TEST(PhonePictures, eitherFormatShowsTheSameScreenWhateverCameBefore) {
  using enum PixelFormat;
  const std::vector<std::vector<PixelFormat>> orders = {{nv12, bgra, nv12}, {bgra, nv12, bgra}, {nv12, nv12, bgra}};
  for (const auto& order : orders) {
    ManualLoop loop;
    auto phone = VirtualPhone::create(loop, PhoneScreen{120, 260, 2});
    PhoneRenderer renderer(phone);
    for (std::size_t step = 0; step < order.size(); ++step) {
      const auto frame = renderer.render(order[step]);
      const auto expected = PhoneRenderer(phone).render(order[step]);
      ASSERT_TRUE(frame && expected) << "step " << step;
      EXPECT_EQ(frame->format(), order[step]);
      EXPECT_EQ(bytesOf(*frame), bytesOf(*expected)) << "step " << step;
    }
  }
}

}  // namespace
}  // namespace vantel
