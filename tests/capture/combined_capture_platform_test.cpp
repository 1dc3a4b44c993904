#include <gtest/gtest.h>

#include "capture/capture_controller.hpp"
#include "capture/combined_capture_platform.hpp"
#include "capture/sim/sim_capture_platform.hpp"
#include "core/runtime/manual_loop.hpp"
#include "tests/fixtures/image/test_frames.hpp"

namespace vantel {
namespace {

using TestFrames::BGRA;

// `sampled` counts the frames the device was asked for, which it is only while it runs.
SimVideo steady(std::int32_t width, std::shared_ptr<int> sampled = std::make_shared<int>()) {
  auto frame = TestFrames::bgra(width, 4, [](auto, auto) { return BGRA{0, 0, 0}; });
  return {30, [frame, sampled](Instant) {
            ++*sampled;
            return SampleBuffer::of(frame);
          }};
}

// Two simulated platforms stand for the phones' USB streams and the V4L2 sources; one loop
// runs everything.
class CombinedCapturePlatformTest : public ::testing::Test {
 protected:
  CombinedCapturePlatformTest() {
    phones->plug({"PHONE", "iPhone"}, steady(8));
    grabbers->plug({"GRABBER", "HDMI", "Grabber", "Acme", {MediaType::video}}, steady(16, grabberSampled));
    controller->onVideoSize = [this](double w, double) { widths.push_back(static_cast<int>(w)); };
  }

  ManualLoop loop;
  std::shared_ptr<int> grabberSampled = std::make_shared<int>(0);
  std::shared_ptr<SimCapturePlatform> phones = std::make_shared<SimCapturePlatform>(loop);
  std::shared_ptr<SimCapturePlatform> grabbers = std::make_shared<SimCapturePlatform>(loop);
  std::shared_ptr<CombinedCapturePlatform> combined =
      std::make_shared<CombinedCapturePlatform>(std::vector<std::shared_ptr<CapturePlatform>>{phones, grabbers});
  std::shared_ptr<CaptureController> controller = CaptureController::create(combined, loop, loop, loop);
  std::vector<int> widths;
};

TEST_F(CombinedCapturePlatformTest, ListsEveryPlatformsDevicesInOrderAndHearsEachOnesChanges) {
  std::vector<std::string> ids;
  for (const auto& device : combined->externalDevices()) ids.push_back(device.uniqueID);
  EXPECT_EQ(ids, (std::vector<std::string>{"PHONE", "GRABBER"}));
  int connected = 0;
  auto subscription = combined->observeDeviceConnected(loop, [&] { ++connected; });
  phones->plug({"PHONE2", "iPhone"}, steady(8));
  grabbers->plug({"GRABBER2", "HDMI"}, steady(8));
  loop.runUntilIdle();
  EXPECT_EQ(connected, 2);
  subscription.reset();
  phones->plug({"PHONE3", "iPhone"}, steady(8));
  loop.runUntilIdle();
  EXPECT_EQ(connected, 2);
  EXPECT_EQ(combined->deviceWithUniqueID("nobody"), nullptr);
}

// Each device runs on its own platform's session; switching device stops the other one.
TEST_F(CombinedCapturePlatformTest, EachDeviceRunsOnItsOwnPlatformAndTheOtherStops) {
  ASSERT_EQ(controller->start("GRABBER", false), std::nullopt);
  loop.advance(0.1);
  ASSERT_FALSE(widths.empty());
  EXPECT_EQ(widths.back(), 16);
  EXPECT_TRUE(combined->makeSession() != nullptr);

  ASSERT_EQ(controller->start("PHONE", true), std::nullopt);
  loop.advance(0.1);
  EXPECT_EQ(widths.back(), 8);
  const int grabbed = *grabberSampled;
  EXPECT_GT(grabbed, 0);
  const auto before = widths.size();
  loop.advance(1.0);
  // Only the phone's frames now: every size reported since is its own.
  for (std::size_t i = before; i < widths.size(); ++i) EXPECT_EQ(widths[i], 8);
  EXPECT_EQ(controller->latestFrame()->width(), 8);
  EXPECT_EQ(*grabberSampled, grabbed);  // the grabber's session stopped

  controller->stop();
  loop.runUntilIdle();
  EXPECT_FALSE(controller->session()->isRunning());
}

// The counters of a platform that decodes reach the controller through the combination,
// from the session of the device that runs.
TEST_F(CombinedCapturePlatformTest, DecodingCountersOfTheRunningDeviceReachTheController) {
  std::vector<DecodingStats> counted;
  controller->onDecodingStats = [&](const DecodingStats& stats) { counted.push_back(stats); };
  ASSERT_EQ(controller->start("PHONE", false), std::nullopt);
  loop.advance(0.1);
  const DecodingStats stats{.received = 3, .decoded = 3, .mostQueued = 1};
  phones->reportDecoding(stats);
  grabbers->reportDecoding(DecodingStats{.received = 99});  // its session does not run
  loop.runUntilIdle();
  EXPECT_EQ(counted, std::vector<DecodingStats>{stats});
}

TEST_F(CombinedCapturePlatformTest, AuthorisedWhenAnyPlatformIs) {
  struct Case {
    AuthorizationStatus phones;
    AuthorizationStatus grabbers;
    AuthorizationStatus combined;
  };
  using S = AuthorizationStatus;
  const Case cases[] = {
      {S::authorized, S::denied, S::authorized},
      {S::denied, S::authorized, S::authorized},
      {S::denied, S::restricted, S::denied},
      {S::notDetermined, S::denied, S::notDetermined},
  };
  for (const auto& c : cases) {
    phones->setAuthorizationStatus(c.phones);
    grabbers->setAuthorizationStatus(c.grabbers);
    EXPECT_EQ(combined->authorizationStatus(), c.combined);
  }
}

}  // namespace
}  // namespace vantel
