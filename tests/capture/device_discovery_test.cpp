#include <gtest/gtest.h>

#include "capture/device_discovery.hpp"
#include "capture/sim/sim_capture_platform.hpp"
#include "core/runtime/log.hpp"
#include "core/runtime/manual_loop.hpp"

namespace vantel {
namespace {

using Devices = std::vector<CaptureDeviceInfo>;

SimDeviceProperties iPhone(std::string id, std::string name) { return {std::move(id), std::move(name)}; }

class DeviceDiscoveryTest : public ::testing::Test {
 protected:
  // Every list the discovery publishes, as a subscriber on the main loop sees it.
  void record() {
    subscription_ = discovery->devices().subscribe(main, [this](const Devices& devices) { published.push_back(devices); });
  }

  ManualLoop main;
  std::shared_ptr<SimCapturePlatform> platform = std::make_shared<SimCapturePlatform>(main);
  std::shared_ptr<DeviceDiscovery> discovery = DeviceDiscovery::create(platform, main);
  std::vector<Devices> published;
  LogCapture log;

 private:
  Subscription subscription_;
};

TEST_F(DeviceDiscoveryTest, KeepsIOSModelsAndAppleMuxedDevicesInThePlatformsOrder) {
  struct Case {
    const char* id;
    const char* modelID;
    const char* manufacturer;
    std::vector<MediaType> mediaTypes;
    bool kept;
  };
  const Case cases[] = {
      {"ios-model-other-maker", "iOS Device", "Acme", {MediaType::video}, true},
      {"ios-model-no-media", "iOS Device", "Apple Inc.", {}, true},
      {"apple-muxed", "Capture", "Apple Inc.", {MediaType::video, MediaType::muxed}, true},
      {"other-maker-muxed", "Capture", "Acme", {MediaType::muxed}, false},
      {"apple-video-only", "Capture", "Apple Inc.", {MediaType::video}, false},
      {"model-lower-case", "ios device", "Acme", {MediaType::muxed}, false},
      {"maker-without-dot", "Capture", "Apple Inc", {MediaType::muxed}, false},
      {"maker-lower-case", "Capture", "apple inc.", {MediaType::muxed}, false},
  };
  Devices expected;
  for (const auto& c : cases) {
    platform->plug({c.id, std::string("name of ") + c.id, c.modelID, c.manufacturer, c.mediaTypes});
    if (c.kept) expected.push_back({c.id, std::string("name of ") + c.id});
  }
  discovery->start();
  EXPECT_EQ(discovery->devices().get(), expected);
  EXPECT_TRUE(log.contains("iOS capture devices: 3"));
}

TEST_F(DeviceDiscoveryTest, StartAllowsScreenCaptureDevicesAndGoesOnWhenThatFails) {
  discovery->start();
  EXPECT_TRUE(platform->screenCaptureDevicesAllowed());
  EXPECT_TRUE(log.contains("Screen capture devices enabled"));

  ManualLoop otherMain;
  auto refusing = std::make_shared<SimCapturePlatform>(otherMain);
  refusing->setAllowStatus(-17);
  refusing->plug(iPhone("A", "iPhone"));
  auto other = DeviceDiscovery::create(refusing, otherMain);
  other->start();
  EXPECT_TRUE(log.contains("Enabling screen capture devices failed: -17"));
  EXPECT_EQ(other->devices().get(), (Devices{{"A", "iPhone"}}));
}

TEST_F(DeviceDiscoveryTest, WarmUpRefreshesFifteenTimesOnceASecondThenOnlyNotificationsDo) {
  discovery->start();
  EXPECT_EQ(platform->listingCount(), 1);
  for (int second = 1; second <= 15; ++second) {
    main.advance(0.999);
    EXPECT_EQ(platform->listingCount(), second) << "before tick " << second;
    main.advance(0.001);
    EXPECT_EQ(platform->listingCount(), second + 1) << "at tick " << second;
  }
  EXPECT_FALSE(main.secondsToNextJob()) << "the warm-up timer ended";
  main.advance(60);
  EXPECT_EQ(platform->listingCount(), 16);

  platform->plug(iPhone("A", "iPhone"));
  main.runUntilIdle();
  EXPECT_EQ(platform->listingCount(), 17);
  EXPECT_EQ(discovery->devices().get(), (Devices{{"A", "iPhone"}}));
}

TEST_F(DeviceDiscoveryTest, PublishesOnlyListsThatDiffer) {
  record();
  auto a = platform->plug(iPhone("A", "iPhone de Léa"));
  discovery->start();
  main.runUntilIdle();

  // Both notifications run after both changes: the first refresh sees the renamed device,
  // the second an equal list.
  platform->unplug(a);
  platform->plug(iPhone("A", "iPhone de Marc"));
  main.runUntilIdle();
  // A device that is not an iPhone changes nothing either.
  platform->plug({"cam", "Webcam", "UVC Camera", "Acme", {MediaType::video}});
  main.advance(20);

  const std::vector<Devices> expected{{}, {{"A", "iPhone de Léa"}}, {{"A", "iPhone de Marc"}}};
  EXPECT_EQ(published, expected);
}

TEST_F(DeviceDiscoveryTest, ListsTwoPhonesThatShareANameAndDropsAVanishedOne) {
  discovery->start();
  auto first = platform->plug(iPhone("A", "iPhone"));
  platform->plug(iPhone("B", "iPhone"));
  main.runUntilIdle();
  EXPECT_EQ(discovery->devices().get(), (Devices{{"A", "iPhone"}, {"B", "iPhone"}}));

  platform->unplug(first);
  main.runUntilIdle();
  EXPECT_EQ(discovery->devices().get(), (Devices{{"B", "iPhone"}}));
}

TEST_F(DeviceDiscoveryTest, AReleasedDiscoveryIgnoresPendingTicksAndNotifications) {
  discovery->start();
  platform->plug(iPhone("A", "iPhone"));
  discovery.reset();
  main.advance(30);
  platform->plug(iPhone("B", "iPhone"));
  main.runUntilIdle();
  EXPECT_EQ(platform->listingCount(), 1);
  EXPECT_EQ(main.pendingCount(), 0u);
}

}  // namespace
}  // namespace vantel
