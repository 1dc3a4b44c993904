// The whole USB capture platform through the real libusb: the virtual phone's own screen
// stream (its handshake, x264 pictures) behind a phone emulated on umockdev's test bed.
#include <gtest/gtest.h>

#include <cmath>
#include <mutex>

#include "capture/capture_controller.hpp"
#include "capture/usb/libusb_transport.hpp"
#include "capture/usb/usb_capture_platform.hpp"
#include "core/runtime/thread_queue.hpp"
#include "sim/phone_screen_stream.hpp"
#include "tests/fixtures/eventually.hpp"
#include "tests/fixtures/image/test_frames.hpp"
#include "tests/fixtures/umockdev_phone/umockdev_phone.hpp"

namespace vantel {
namespace {

const std::string serial = "00008110000c1d2e3f405162";
constexpr std::int32_t width = 96, height = 160;

// A smooth picture with a bright corner, so that a flipped or shifted picture shows.
std::uint8_t lumaAt(std::int32_t x, std::int32_t y) {
  return x < 16 && y < 16 ? 230 : static_cast<std::uint8_t>(40 + (x + y) / 2);
}

double meanLumaDifference(const Frame& frame) {
  const FramePlane& luma = frame.plane(0);
  double sum = 0;
  for (std::int32_t y = 0; y < height; ++y) {
    for (std::int32_t x = 0; x < width; ++x) sum += std::abs(int{luma.row(y)[x]} - int{lumaAt(x, y)});
  }
  return sum / (width * height);
}

class LibusbCapturePlatformTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (auto why = UmockdevPhone::unavailableReason(); !why.empty()) GTEST_SKIP() << why;
    phone = std::make_unique<UmockdevPhone>();
    // The phone's screen holds still after its first picture.
    screen = PhoneScreenStream::create(phoneQueue, phone->end(), [this]() -> std::shared_ptr<const Frame> {
      if (rendered) return nullptr;
      rendered = true;
      return TestFrames::nv12(width, height, lumaAt);
    });
    ASSERT_TRUE(screen);
    auto made = LibusbTransport::create();
    ASSERT_TRUE(std::holds_alternative<std::shared_ptr<LibusbTransport>>(made)) << std::get<UsbError>(made).detail;
    UsbCapturePlatformOptions options;
    options.executor = &main;
    options.audioSink = "fakesink";
    options.allowHardwareDecoding = false;
    platform = std::make_shared<UsbCapturePlatform>(std::get<std::shared_ptr<LibusbTransport>>(made), options);
    controller = CaptureController::create(platform, main);
    controller->onError = [this](const CaptureError& error) {
      std::lock_guard lock(mutex);
      errors.push_back(error.description);
    };
  }

  void TearDown() override {
    if (controller) controller->stop();
    const std::weak_ptr<CaptureController> controllerGone = controller;
    const std::weak_ptr<UsbCapturePlatform> platformGone = platform;
    controller.reset();
    platform.reset();
    EXPECT_TRUE(eventually([&] { return controllerGone.expired() && platformGone.expired(); }));
    main.flush();
    screen.reset();
    phoneQueue.flush();
    phone.reset();
  }

  std::vector<std::string> errorsNow() {
    std::lock_guard lock(mutex);
    return errors;
  }

  // Allowed, switched, streaming, and the phone's still picture decoded.
  void streamTheScreen() {
    EXPECT_EQ(platform->allowScreenCaptureDevices(), 0);
    ASSERT_TRUE(eventually([&] { return platform->deviceWithUniqueID(serial) != nullptr; }));
    EXPECT_EQ(phone->stats().configurationCount, 5);
    ASSERT_EQ(controller->start(serial, false), std::nullopt);
    ASSERT_TRUE(eventually([&] { return controller->latestFrame() != nullptr; }));
  }

  ThreadQueue main{"vtl.test.main"};
  ThreadQueue phoneQueue{"vtl.test.phone"};
  std::unique_ptr<UmockdevPhone> phone;
  bool rendered = false;  // the phone's queue only
  std::shared_ptr<PhoneScreenStream> screen;
  std::shared_ptr<UsbCapturePlatform> platform;
  std::shared_ptr<CaptureController> controller;
  std::mutex mutex;
  std::vector<std::string> errors;
};

// Switch, five configurations, claim, the phone's handshake, its picture decoded as it drew
// it; stopping stops the phone's video and releases the interface; the platform ending puts
// the phone back in its usual configurations.
TEST_F(LibusbCapturePlatformTest, ThePhonesOwnStreamRunsThroughLibusbFromSwitchToSwitchingBack) {
  ASSERT_NO_FATAL_FAILURE(streamTheScreen());
  const auto frame = controller->latestFrame();
  ASSERT_EQ(frame->width(), width);
  ASSERT_EQ(frame->height(), height);
  EXPECT_LT(meanLumaDifference(*frame), 3.0);
  EXPECT_TRUE(eventually([&] { return screen->stats().emptyFeeds >= 10; }));  // the still phone keeps talking
  EXPECT_EQ(screen->stats().handshakes, 1);
  EXPECT_TRUE(phone->stats().streamClaimed);
  EXPECT_EQ(phone->stats().activeConfiguration, 5);
  EXPECT_TRUE(errorsNow().empty());

  controller->stop();
  EXPECT_TRUE(eventually([&] { return screen->stats().stops == 1 && !phone->stats().streamClaimed; }));
  controller.reset();
  platform.reset();
  EXPECT_TRUE(eventually([&] {
    const auto stats = phone->stats();
    return stats.present && !stats.streamMode && stats.enumerations == 3;
  }));
  EXPECT_EQ(phone->stats().configurationCount, 4);
}

// The cable pulled with reads in flight: the user is told, stopping does not hang, and the
// phone plugged again is switched again.
TEST_F(LibusbCapturePlatformTest, UnpluggedMidStreamSaysSoAndThePhoneIsTakenAgainWhenItComesBack) {
  ASSERT_NO_FATAL_FAILURE(streamTheScreen());
  phone->unplug();
  ASSERT_TRUE(eventually([&] { return !errorsNow().empty(); }));
  EXPECT_EQ(errorsNow(), std::vector<std::string>{"L'iPhone a été débranché."});
  controller->stop();
  EXPECT_TRUE(eventually([&] { return !controller->session()->isRunning(); }));
  EXPECT_TRUE(eventually([&] { return platform->deviceWithUniqueID(serial) == nullptr; }));

  phone->plug();
  EXPECT_TRUE(eventually([&] { return platform->deviceWithUniqueID(serial) != nullptr; }));
  EXPECT_EQ(phone->stats().configurationCount, 5);
}

}  // namespace
}  // namespace vantel
