// Admission: the pairing window, the trust store, held subscriptions, forgetting, and the
// Service Changed recovery of a stale GATT cache.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "bluetooth/hid_gatt_database.hpp"
#include "tests/fixtures/bluetooth/peripheral_harness.hpp"

namespace vantel {
namespace {

const std::string phone1 = phoneIdentifier(1).uuidString();
const std::string phone2 = phoneIdentifier(2).uuidString();

TEST(Admission, WindowTrustsOnePhoneAndClosesAtOnce) {
  PeripheralHarness h;
  LogCapture logs;
  h.powerOn();
  h.peripheral->beginPairing();
  h.run();
  EXPECT_TRUE(h.status().pairing);
  EXPECT_TRUE(h.radio->advertisement());

  auto first = h.phone(1);
  first.subscribe(HIDReportID::keyboard);
  h.run();
  EXPECT_FALSE(h.status().pairing);
  EXPECT_EQ(h.status().pairedEvents, 1);
  EXPECT_EQ(h.status().connected, 1);
  EXPECT_THAT(h.trustStore(), testing::ElementsAre(phone1));
  EXPECT_TRUE(logs.contains("New iPhone trusted " + phone1.substr(0, 8)));
  EXPECT_THAT(first.reports(HIDReportID::keyboard), testing::ElementsAre(Bytes(8, 0)));
  // Trusted and subscribed, window closed: no more advertising.
  EXPECT_FALSE(h.radio->advertisement());

  auto second = h.phone(2);
  second.subscribe(HIDReportID::keyboard);
  h.loop.advance(30);
  EXPECT_EQ(h.status().untrusted, 1);
  EXPECT_TRUE(second.received().empty());
  EXPECT_TRUE(logs.contains("Untrusted central " + phone2.substr(0, 8) + " ignored: click Associer to accept it"));
  // Admission cancelled the window's timer: nothing happens when it would have run.
  const auto published = h.statuses.size();
  h.loop.advance(100);
  EXPECT_EQ(h.statuses.size(), published);
}

TEST(Admission, TrustedPhoneIsAdmittedWithoutTouchingWindowOrStore) {
  PeripheralHarness h({phone1});
  h.powerOn();
  h.peripheral->beginPairing();
  h.run();
  auto phone = h.phone(1);
  phone.subscribe(HIDReportID::consumer);
  h.run();
  EXPECT_TRUE(h.status().pairing);
  EXPECT_EQ(h.status().pairedEvents, 0);
  EXPECT_EQ(h.status().connected, 1);
  EXPECT_THAT(phone.reports(HIDReportID::consumer), testing::ElementsAre(Bytes{0, 0}));
}

TEST(Admission, HeldSubscriptionsAreGrantedWhenTheWindowOpens) {
  PeripheralHarness h;
  h.powerOn();
  auto phone = h.phone(1);
  phone.subscribe(HIDReportID::keyboard);
  phone.subscribe(HIDReportID::absolutePointer);
  phone.subscribe(HIDReportID::keyboard);  // a repeat changes nothing
  h.run();
  EXPECT_EQ(h.status().untrusted, 1);
  EXPECT_EQ(h.status().connected, 0);
  EXPECT_TRUE(phone.received().empty());

  const auto before = h.statuses.size();
  h.peripheral->beginPairing();
  h.run();
  ASSERT_EQ(h.statuses.size(), before + 1);
  EXPECT_FALSE(h.status().pairing);  // closed again before the status went out
  EXPECT_EQ(h.status().untrusted, 0);
  EXPECT_EQ(h.status().connected, 1);
  EXPECT_EQ(h.status().pairedEvents, 1);
  EXPECT_THAT(phone.reports(HIDReportID::keyboard), testing::ElementsAre(Bytes(8, 0)));
  EXPECT_THAT(phone.reports(HIDReportID::absolutePointer), testing::ElementsAre(Bytes(5, 0)));
}

TEST(Admission, OneOfTwoHeldPhonesIsAdmitted) {
  PeripheralHarness h;
  h.powerOn();
  auto a = h.phone(1);
  auto b = h.phone(2);
  a.subscribe(HIDReportID::mouse);
  b.subscribe(HIDReportID::mouse);
  h.run();
  ASSERT_EQ(h.status().untrusted, 2);
  h.peripheral->beginPairing();
  h.run();
  EXPECT_EQ(h.status().untrusted, 1);
  EXPECT_EQ(h.status().connected, 1);
  EXPECT_EQ(h.trustStore().size(), 1U);
}

TEST(Admission, UnsubscribingFromEveryHeldKindMakesAStrangerAgain) {
  PeripheralHarness h;
  h.powerOn();
  auto phone = h.phone(1);
  phone.subscribe(HIDReportID::mouse);
  h.run();
  phone.unsubscribe(HIDReportID::mouse);
  h.run();
  EXPECT_EQ(h.status().untrusted, 0);
  h.peripheral->beginPairing();
  h.run();
  EXPECT_TRUE(h.status().pairing);
  EXPECT_EQ(h.status().trustedCount, 0);
}

TEST(Admission, WindowExpiresAtExactly120Seconds) {
  PeripheralHarness h;
  h.powerOn();
  h.peripheral->beginPairing();
  h.run();
  h.loop.advance(119.999);
  EXPECT_TRUE(h.status().pairing);
  EXPECT_TRUE(h.radio->advertisement());
  h.loop.advance(0.001);
  EXPECT_FALSE(h.status().pairing);
  EXPECT_FALSE(h.radio->advertisement());
  auto late = h.phone(1);
  late.subscribe(HIDReportID::keyboard);
  h.run();
  EXPECT_EQ(h.status().untrusted, 1);
}

TEST(Admission, ReopeningRestartsTheWindowWithOneTimer) {
  PeripheralHarness h;
  h.powerOn();
  h.peripheral->beginPairing();
  h.loop.advance(60);
  h.peripheral->beginPairing();
  h.run();
  h.loop.advance(119.9);
  EXPECT_TRUE(h.status().pairing);
  h.loop.advance(0.1);
  EXPECT_FALSE(h.status().pairing);
  const auto published = h.statuses.size();
  h.loop.advance(200);
  EXPECT_EQ(h.statuses.size(), published);  // one timer only
}

TEST(Admission, CancelClosesTheWindow) {
  PeripheralHarness h;
  h.powerOn();
  h.peripheral->beginPairing();
  h.run();
  h.peripheral->cancelPairing();
  h.run();
  EXPECT_FALSE(h.status().pairing);
  EXPECT_FALSE(h.radio->advertisement());
  const auto published = h.statuses.size();
  h.loop.advance(120);
  EXPECT_EQ(h.statuses.size(), published);  // the timer was cancelled
}

TEST(Admission, TrustStoreSkipsMalformedEntries) {
  PeripheralHarness h({"pas un identifiant", phone2, "", phone1});
  h.powerOn();
  EXPECT_EQ(h.status().trustedCount, 2);
  auto phone = h.phone(2);
  phone.subscribe(HIDReportID::mouse);
  h.run();
  EXPECT_EQ(h.status().connected, 1);
}

TEST(Admission, ForgetAllDropsTrustSubscriptionsAndQueuedReports) {
  PeripheralHarness h({phone1});
  h.powerOn();
  auto phone = h.phone(1);
  phone.subscribe(HIDReportID::keyboard);
  h.run();
  h.radio->setTransmitCapacity(0);
  h.peripheral->send(HIDReport::keyboard(0, std::vector<std::uint8_t>{4}));  // waits in the outbox
  h.peripheral->forgetAll();
  h.run();
  EXPECT_THAT(h.trustStore(), testing::IsEmpty());
  EXPECT_TRUE(h.defaults.object(BLEHIDPeripheral::trustedKey).has_value());
  EXPECT_EQ(h.status().connected, 0);
  EXPECT_EQ(h.status().trustedCount, 0);
  // Its next subscription is held.
  phone.unsubscribe(HIDReportID::keyboard);
  phone.subscribe(HIDReportID::keyboard);
  h.run();
  EXPECT_EQ(h.status().untrusted, 1);
  // Trusted anew, it still never gets what was queued before the forgetting.
  h.peripheral->beginPairing();
  h.run();
  ASSERT_EQ(h.status().connected, 1);
  h.radio->setTransmitCapacity(16);
  h.run();
  EXPECT_THAT(phone.reports(HIDReportID::keyboard), testing::ElementsAre(Bytes(8, 0)));  // the first grant only
}

TEST(Admission, StaleCacheGetsOneServiceChangedPerRun) {
  PeripheralHarness h({phone1});
  LogCapture logs;
  h.powerOn();
  auto phone = h.phone(1);
  const auto serviceChanged = phone.handle(GattUUID::serviceChanged);
  phone.central().subscribe(serviceChanged);
  const auto controlPoint = phone.handle(GattUUID::hidControlPoint);
  phone.central().write({{controlPoint, {0x00}}});
  phone.central().write({{controlPoint, {0x01}}});
  h.run();
  EXPECT_THAT(phone.received(),
              testing::ElementsAre(ReceivedValue{serviceChanged, GattUUID::serviceChanged, {0x01, 0x00, 0xFF, 0xFF}, true}));
  const auto lines = logs.messages(LogCategory::bluetooth);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "Stale GATT cache, indicating Service Changed"), 1);

  // The run goes on across radio power cycles: the same phone, stale again, gets no second one.
  h.radio->setState(ManagerState::poweredOff);
  h.run();
  h.radio->setState(ManagerState::poweredOn);
  h.run();
  const auto indications = [](const Phone& central) {
    const auto values = central.received();
    return std::count_if(values.begin(), values.end(),
                         [](const ReceivedValue& value) { return value.uuid == GattUUID::serviceChanged; });
  };
  auto again = h.phone(1);
  const auto before = indications(again);
  again.central().subscribe(again.handle(GattUUID::serviceChanged));
  again.central().write({{again.handle(GattUUID::hidControlPoint), {0x00}}});
  h.run();
  EXPECT_EQ(indications(again), before);
  const auto after = logs.messages(LogCategory::bluetooth);
  EXPECT_EQ(std::count(after.begin(), after.end(), "Stale GATT cache, indicating Service Changed"), 1);
}

TEST(Admission, NoServiceChangedForStrangersOrSubscribedPhones) {
  PeripheralHarness h({phone1});
  h.powerOn();
  auto subscribed = h.phone(1);
  auto stranger = h.phone(2);
  for (auto* phone : {&subscribed, &stranger}) phone->central().subscribe(phone->handle(GattUUID::serviceChanged));
  subscribed.subscribe(HIDReportID::mouse);
  stranger.subscribe(HIDReportID::mouse);
  h.run();
  for (auto* phone : {&subscribed, &stranger}) phone->central().write({{phone->handle(GattUUID::hidControlPoint), {0x00}}});
  h.run();
  for (const auto& value : subscribed.received()) EXPECT_NE(value.uuid, GattUUID::serviceChanged);
  EXPECT_TRUE(stranger.received().empty());
}

}  // namespace
}  // namespace vantel
