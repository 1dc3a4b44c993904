// The phone's Bluetooth face against the real peripheral and input driver: what the driver
// sends is what the phone does.

#include <gtest/gtest.h>

#include "core/hid/hid_input_driver.hpp"
#include "sim/phone_central.hpp"
#include "tests/fixtures/bluetooth/peripheral_harness.hpp"

namespace vantel {
namespace {

constexpr std::uint8_t leftShift = 0xE1, capsLock = 0x39;
std::uint8_t letter(char c) { return static_cast<std::uint8_t>(0x04 + (c - 'a')); }

class BluetoothFace : public ::testing::Test {
 protected:
  BluetoothFace() {
    harness.powerOn();
    harness.peripheral->beginPairing();
    harness.run();
    central->connect();
    harness.run();
  }

  // Every report the driver sends reaches the phone before this returns.
  void settle() {
    driver.flush();
    harness.run();
  }

  PeripheralHarness harness;
  std::shared_ptr<VirtualPhone> phone = VirtualPhone::create(harness.loop);
  std::shared_ptr<PhoneCentral> central = PhoneCentral::create(harness.radio, phoneIdentifier(1), phone, harness.loop);
  HIDInputDriver driver{"vtl.test.hid", [this](const HIDReport& report) { harness.peripheral->send(report); },
                        [](double) {}};
};

TEST_F(BluetoothFace, subscribesToEveryInputTheMapDeclares) {
  EXPECT_TRUE(central->isSubscribed());
  EXPECT_EQ(central->declaredReportIDs(), (std::set<std::uint8_t>{1, 2, 3, 4}));
  EXPECT_EQ(harness.status().connected, 1);
}

// The session turns a video point into the panel's axes; the phone must turn it back.
TEST_F(BluetoothFace, driverTapLandsOnTheVideoPointForEveryPanelOrientation) {
  const CGPoint video{0.25, 0.8};
  for (auto orientation : PanelOrientations::allCases) {
    SCOPED_TRACE(std::string(PanelOrientations::rawValue(orientation)));
    phone->setPanelOrientation(orientation);
    const auto panel = PanelOrientations::panelPoint(orientation, video);
    driver.tap(panel.x, panel.y, 0.05);
    settle();
    const auto events = phone->takeEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, PhoneEvent::Kind::tap);
    EXPECT_NEAR(events[0].point.x, 0.25 * 393, 0.05);
    EXPECT_NEAR(events[0].point.y, 0.8 * 852, 0.05);
  }
}

TEST_F(BluetoothFace, tapOpensAnAppAndAMoveWithTheButtonDownScrollsItsList) {
  const auto icon = VirtualPhone::Layout::of(phone->pictureSize()).icon(1);
  driver.tap((icon.minX() + 10) / 393, (icon.minY() + 10) / 852, 0.05);
  settle();
  EXPECT_EQ(phone->screenName(), "Notes");

  driver.touchDown(0.5, 0.8);
  driver.touchMove(0.5, 0.6);
  driver.touchUp(0.5, 0.6);
  settle();
  EXPECT_NEAR(phone->listOffset(), 0.2 * 852, 0.1);
  const auto events = phone->events();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().kind, PhoneEvent::Kind::drag);
  EXPECT_NEAR(events.back().to.y, 0.6 * 852, 0.05);
}

TEST_F(BluetoothFace, typedTextRespectsShiftAndCapsLock) {
  phone->tap(VirtualPhone::Layout::of(phone->pictureSize()).icon(1).origin);  // Notes
  const auto tap = [&](std::uint8_t usage) { driver.keyTap(usage); };
  driver.key(leftShift, true);
  tap(letter('h'));
  driver.key(leftShift, false);
  tap(letter('e'));
  tap(capsLock);
  tap(letter('l'));
  driver.key(leftShift, true);
  tap(letter('l'));  // Shift under Caps Lock gives lower case
  tap(0x1E);         // Shift+1
  driver.key(leftShift, false);
  tap(capsLock);
  tap(letter('o'));
  tap(0x2C);
  tap(0x1E);
  settle();
  EXPECT_EQ(phone->fieldText(), "HeLl!o 1");
  EXPECT_FALSE(phone->isCapsLockOn());
  EXPECT_TRUE(phone->keysDown().empty());
  EXPECT_EQ(phone->modifiers(), 0);
}

TEST_F(BluetoothFace, aKeyNeverReleasedStaysDown) {
  driver.key(letter('q'), true);
  settle();
  EXPECT_EQ(phone->keysDown(), (std::set<std::uint8_t>{letter('q')}));
}

TEST_F(BluetoothFace, commandHAndConsumerKeysWorkTheButtons) {
  phone->tap(VirtualPhone::Layout::of(phone->pictureSize()).icon(0).origin);
  ASSERT_EQ(phone->screenName(), "Messages");
  driver.consumer(ConsumerUsage::home);
  settle();
  EXPECT_EQ(phone->screenName(), "home");

  phone->tap(VirtualPhone::Layout::of(phone->pictureSize()).icon(0).origin);
  driver.key(0xE3, true);  // left Command
  driver.keyTap(letter('h'));
  driver.key(0xE3, false);
  settle();
  EXPECT_EQ(phone->screenName(), "home");
  EXPECT_EQ(phone->fieldText(), "");

  driver.consumer(ConsumerUsage::volumeUp);
  driver.consumer(ConsumerUsage::volumeUp);
  driver.consumer(ConsumerUsage::volumeDown);
  settle();
  EXPECT_EQ(phone->volume(), 9);
  EXPECT_TRUE(phone->isVolumeShown());
  harness.loop.advance(VirtualPhone::volumeOverlaySeconds);
  EXPECT_FALSE(phone->isVolumeShown());

  driver.consumer(ConsumerUsage::power);
  settle();
  EXPECT_EQ(phone->screenName(), "lock");
  std::vector<std::string> buttons;
  for (const auto& event : phone->events()) {
    if (event.kind == PhoneEvent::Kind::button) buttons.push_back(event.text);
  }
  EXPECT_EQ(buttons, (std::vector<std::string>{"home", "home", "volumeUp", "volumeUp", "volumeDown", "power"}));
}

TEST_F(BluetoothFace, aBondedPhoneWithAStaleCacheRediscoversOnServiceChanged) {
  // A new run of the peripheral: the phone is trusted but nobody is subscribed.
  central->disconnect();
  harness.run();
  central->reconnectWithCache();
  harness.run();
  EXPECT_EQ(central->discoveries(), 2);
  EXPECT_TRUE(central->isSubscribed());
  driver.consumer(ConsumerUsage::power);
  settle();
  EXPECT_TRUE(phone->isLocked());
}

TEST_F(BluetoothFace, reportsWhileTheLinkStallsArriveOnceItMoves) {
  central->stallLink(true);
  driver.consumer(ConsumerUsage::power);
  settle();
  EXPECT_FALSE(phone->isLocked());
  central->stallLink(false);
  harness.run();
  EXPECT_TRUE(phone->isLocked());
}

}  // namespace
}  // namespace vantel

namespace vantel {
namespace {

TEST(BluetoothArrival, aKnownPhoneConnectsOnceThePeripheralAdvertises) {
  PeripheralHarness harness;
  auto phone = VirtualPhone::create(harness.loop);
  auto central = PhoneCentral::create(harness.radio, phoneIdentifier(2), phone, harness.loop);
  central->connectWhenAdvertised(0.5);
  harness.loop.advance(5);
  EXPECT_FALSE(central->isConnected());
  harness.powerOn();
  harness.peripheral->beginPairing();
  harness.loop.advance(0.5);
  EXPECT_TRUE(central->isSubscribed());
  EXPECT_EQ(harness.status().connected, 1);
}

}  // namespace
}  // namespace vantel
