// Report delivery with flow control, reads at offsets and write batches.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "bluetooth/hid_gatt_database.hpp"
#include "tests/fixtures/bluetooth/peripheral_harness.hpp"

namespace vantel {
namespace {

using testing::ElementsAre;

// String forms of the identifiers for phones 1 and 2, used as trust store entries and to build the
// expected log text.
const std::string phone1 = phoneIdentifier(1).uuidString();
const std::string phone2 = phoneIdentifier(2).uuidString();

// Copies a report's bytes into the type the simulated centrals record, so sent reports can be
// compared with received values.
Bytes bytesOf(const HIDReport& report) { return Bytes(report.bytes().begin(), report.bytes().end()); }

const HIDReport keyA = HIDReport::keyboard(0, std::vector<std::uint8_t>{4});
const HIDReport click = HIDReport::mouse(1, 0, 0, 0, 0);

class Delivery : public testing::Test {
 protected:
  void SetUp() override {
    // Records each update the peripheral hands to the radio, one entry per call. A call lists all
    // of its receiving centrals, so tests count calls, not deliveries.
    h.radio->setUpdateObserver([this](const UpdateCall& call) { calls.push_back(call); });
    h.powerOn();
  }
  // Subscribes a phone to each listed kind and runs the loop so every subscription is answered,
  // then drops what arrived. Each subscription gets an all-zero grant, so afterwards reports()
  // holds only values the test sent.
  Phone subscribed(int number, std::initializer_list<HIDReportID> kinds) {
    auto phone = h.phone(number);
    for (auto kind : kinds) phone.subscribe(kind);
    h.run();
    phone.central().takeReceived();  // the all-zero grants
    return phone;
  }

  // Phones 1 and 2 are passed in as the trusted list, so every test here starts with both trusted.
  PeripheralHarness h{{phone1, phone2}};
  std::vector<UpdateCall> calls;
};

// Only the mouse report has a subscriber, so the keyboard report makes no update call at all: one
// call in total, and nothing reaches the keyboard list.
TEST_F(Delivery, ReportsWithoutTrustedSubscriberAreDropped) {
  auto mouseOnly = subscribed(1, {HIDReportID::mouse});
  calls.clear();
  h.peripheral->send(keyA);
  h.peripheral->send(click);
  h.run();
  EXPECT_EQ(calls.size(), 1U);
  EXPECT_TRUE(mouseOnly.reports(HIDReportID::keyboard).empty());
  EXPECT_THAT(mouseOnly.reports(HIDReportID::mouse), ElementsAre(bytesOf(click)));
}

// Two subscribers to the same report share one update call whose central list names both, rather
// than one call per phone.
TEST_F(Delivery, OneCallPerReportForAllReceivers) {
  auto a = subscribed(1, {HIDReportID::absolutePointer});
  auto b = subscribed(2, {HIDReportID::absolutePointer});
  calls.clear();
  const auto position = HIDReport::pointer(0.5, 1.0, 0);
  h.peripheral->send(position);
  h.run();
  ASSERT_EQ(calls.size(), 1U);
  EXPECT_THAT(calls[0].value, ElementsAre(0x00, 0x00, 0x40, 0xFF, 0x7F));
  EXPECT_EQ(calls[0].centrals.size(), 2U);
  EXPECT_THAT(a.reports(HIDReportID::absolutePointer), ElementsAre(bytesOf(position)));
  EXPECT_THAT(b.reports(HIDReportID::absolutePointer), ElementsAre(bytesOf(position)));
}

// With no transmit room the keyboard report is refused and held first. The two positions queue
// behind it and merge, so only the later one is kept.
TEST_F(Delivery, RefusedReportWaitsFirstWhilePositionsMergeBehindIt) {
  auto phone = subscribed(1, {HIDReportID::keyboard, HIDReportID::absolutePointer});
  h.radio->setTransmitCapacity(0);
  h.peripheral->send(keyA);
  h.peripheral->send(HIDReport::pointer(0.1, 0.1, 0));
  h.peripheral->send(HIDReport::pointer(0.2, 0.2, 0));
  h.run();
  EXPECT_TRUE(phone.received().empty());
  h.radio->setTransmitCapacity(16);
  // Holding and then releasing the link produces the ready callback that lets the waiting reports
  // go out, keyboard first.
  h.radio->holdLink();
  h.radio->releaseLink();  // room again: one ready callback
  h.run();
  const auto received = phone.received();
  // Two values, not three: the first position was replaced while it waited.
  ASSERT_EQ(received.size(), 2U);
  EXPECT_EQ(received[0].value, bytesOf(keyA));
  EXPECT_EQ(received[1].value, bytesOf(HIDReport::pointer(0.2, 0.2, 0)));
}

// A refused position is not kept beside a newer one. The newer position, sent while the link still
// refuses, takes its place and is the only one received.
TEST_F(Delivery, RefusedLastPositionIsReplacedByTheNewerOne) {
  auto phone = subscribed(1, {HIDReportID::absolutePointer});
  h.radio->setTransmitCapacity(0);
  h.peripheral->send(HIDReport::pointer(0.1, 0.1, 0));
  h.run();
  h.peripheral->send(HIDReport::pointer(0.9, 0.9, 1));
  h.radio->setTransmitCapacity(16);
  h.radio->releaseLink();
  h.run();
  EXPECT_THAT(phone.reports(HIDReportID::absolutePointer), ElementsAre(bytesOf(HIDReport::pointer(0.9, 0.9, 1))));
}

// Twenty reports rotate through keyboard, mouse and consumer kinds with distinct payloads, over a
// held link with room for two. Each release and hold round lets some through, and the received
// sequence must equal the sent one exactly, with none lost, merged or reordered.
TEST_F(Delivery, HeldLinkKeepsOrderThroughRefusals) {
  auto phone = subscribed(1, {HIDReportID::keyboard, HIDReportID::mouse, HIDReportID::consumer});
  h.radio->setTransmitCapacity(2);
  h.radio->holdLink();
  std::vector<Bytes> sent;
  for (int i = 0; i < 20; ++i) {
    const auto report = i % 3 == 0   ? HIDReport::keyboard(0, std::vector<std::uint8_t>{static_cast<std::uint8_t>(4 + i)})
                        : i % 3 == 1 ? HIDReport::mouse(static_cast<std::uint8_t>(i & 1), 0, 0, i, 0)
                                     : HIDReport::consumer(static_cast<std::uint16_t>(i));
    sent.push_back(bytesOf(report));
    h.peripheral->send(report);
  }
  h.run();
  // One release and hold round per report sent, each followed by a run so the ready callback is
  // handled.
  for (int round = 0; round < 20; ++round) {
    h.radio->releaseLink();
    h.radio->holdLink();
    h.run();
  }
  h.radio->releaseLink();
  std::vector<Bytes> got;
  for (const auto& value : phone.received()) got.push_back(value.value);
  EXPECT_EQ(got, sent);
}

TEST_F(Delivery, WaitingIndicationGoesOutBeforeAnyReport) {
  // A separate harness that trusts only phone 1.
  PeripheralHarness other({phone1});
  other.powerOn();
  auto phone = other.phone(1);
  phone.central().subscribe(phone.handle(GattUUID::serviceChanged));
  other.run();
  // With no room, writing the control point queues a Service Changed indication for the subscribed
  // phone, and the radio refuses it.
  other.radio->setTransmitCapacity(0);
  phone.central().write({{phone.handle(GattUUID::hidControlPoint), {0x00}}});
  other.run();
  phone.subscribe(HIDReportID::mouse);  // the grant itself is refused and lost
  // The click queues behind the waiting indication.
  other.peripheral->send(click);
  other.run();
  EXPECT_TRUE(phone.received().empty());
  other.radio->setTransmitCapacity(16);
  other.radio->releaseLink();
  other.run();
  const auto received = phone.received();
  // Once room returns, the indication goes out first and then the click. The refused grant is not
  // resent, so exactly two values arrive.
  ASSERT_EQ(received.size(), 2U);
  EXPECT_EQ(received[0].uuid, GattUUID::serviceChanged);
  EXPECT_TRUE(received[0].indication);
  EXPECT_EQ(received[1].value, bytesOf(click));
}

// The keyboard report is refused and waits. Unsubscribing from keyboard meanwhile leaves it with
// no receiver, so it is dropped instead of delivered, while the click behind it still arrives.
TEST_F(Delivery, ReceiversGoneWhileWaitingDropTheReport) {
  auto phone = subscribed(1, {HIDReportID::keyboard, HIDReportID::mouse});
  h.radio->setTransmitCapacity(0);
  h.peripheral->send(keyA);
  h.peripheral->send(click);
  h.run();
  phone.unsubscribe(HIDReportID::keyboard);
  h.run();
  h.radio->setTransmitCapacity(16);
  h.radio->releaseLink();
  h.run();
  EXPECT_TRUE(phone.reports(HIDReportID::keyboard).empty());
  EXPECT_THAT(phone.reports(HIDReportID::mouse), ElementsAre(bytesOf(click)));
}

// Subscribing to Service Changed is logged but leaves the status unchanged. Only a report
// subscription from a trusted phone raises the connected count, and removing it lowers the count
// again.
TEST_F(Delivery, SubscriptionLoggingAndServiceChangedSubscription) {
  LogCapture logs;
  const auto before = h.statuses.size();
  auto phone = h.phone(1);
  phone.central().subscribe(phone.handle(GattUUID::serviceChanged));
  h.run();
  EXPECT_EQ(h.statuses.size(), before);
  EXPECT_TRUE(logs.contains("Central " + phone1.substr(0, 8) + " subscribed to 2A05"));
  phone.subscribe(HIDReportID::consumer);
  h.run();
  EXPECT_TRUE(logs.contains("Central " + phone1.substr(0, 8) + " subscribed to report 4, mtu 182"));
  // The consumer grant is an all-zero value of the report's two-byte length.
  EXPECT_THAT(phone.reports(HIDReportID::consumer), ElementsAre(Bytes{0, 0}));
  EXPECT_EQ(h.status().connected, 1);
  phone.unsubscribe(HIDReportID::consumer);
  h.run();
  EXPECT_TRUE(logs.contains("Central " + phone1.substr(0, 8) + " unsubscribed from report 4"));
  EXPECT_EQ(h.status().connected, 0);
}

TEST_F(Delivery, BatteryLevelCannotBeSubscribedTo) {
  auto phone = h.phone(1);
  // Battery level refuses subscription outright with write not permitted.
  EXPECT_EQ(phone.central().subscribe(phone.handle(GattUUID::batteryLevel)), ATTResult::writeNotPermitted);
}

TEST_F(Delivery, ReadsAtOffsets) {
  auto phone = h.phone(1);
  const auto outputHandle = *phone.central().findCharacteristic(GattUUID::report, Bytes{1, 2});
  struct Case {
    std::uint16_t handle;
    std::size_t offset;
    ATTResult result;
    Bytes value;
  };
  // An offset equal to a value's length succeeds with no bytes, as protocol mode at 1 shows; only
  // a larger one is refused. The keyboard input at 3 returns five zeros, so it is eight bytes
  // long, while the two-byte consumer input fails at 3. The report map at 206 returns its last
  // seven bytes, making it 213 long, so 214 is past the end.
  const Case cases[] = {
      {phone.handle(GattUUID::protocolMode), 0, ATTResult::success, {0x01}},
      {phone.handle(GattUUID::protocolMode), 1, ATTResult::success, {}},
      {phone.handle(GattUUID::protocolMode), 2, ATTResult::invalidOffset, {}},
      {phone.handle(GattUUID::batteryLevel), 0, ATTResult::success, {0x64}},
      {phone.inputHandle(HIDReportID::absolutePointer), 0, ATTResult::success, Bytes(5, 0)},
      {phone.inputHandle(HIDReportID::keyboard), 3, ATTResult::success, Bytes(5, 0)},
      {phone.inputHandle(HIDReportID::consumer), 3, ATTResult::invalidOffset, {}},
      {outputHandle, 0, ATTResult::success, {0x00}},
      // Fixed values are answered by the radio, long reads included.
      {phone.handle(GattUUID::pnpID), 5, ATTResult::success, {0x01, 0x00}},
      {phone.handle(GattUUID::reportMap), 206, ATTResult::success, Bytes{0x75, 0x10, 0x95, 0x01, 0x81, 0x00, 0xC0}},
      {phone.handle(GattUUID::reportMap), 214, ATTResult::invalidOffset, {}},
  };
  h.peripheral->send(HIDReport::pointer(0.3, 0.3, 1));  // never read back
  for (const auto& c : cases) {
    std::optional<std::pair<ATTResult, Bytes>> answer;
    phone.central().read(c.handle, c.offset, [&](ATTResult result, Bytes value) { answer.emplace(result, value); });
    h.run();
    // Every read must be answered within the run; on failure the message names the handle.
    ASSERT_TRUE(answer) << c.handle;
    EXPECT_EQ(answer->first, c.result) << c.handle << "@" << c.offset;
    EXPECT_EQ(answer->second, c.value) << c.handle << "@" << c.offset;
  }
}

// A batch of two writes, the output report and the control point, is answered once with success,
// and each write is logged. Because the phone is subscribed to Service Changed, the control point
// write also logs the stale cache indication.
TEST_F(Delivery, WriteBatchIsLoggedAndAnsweredOnce) {
  LogCapture logs;
  auto phone = h.phone(1);
  phone.central().subscribe(phone.handle(GattUUID::serviceChanged));
  const auto output = *phone.central().findCharacteristic(GattUUID::report, Bytes{1, 2});
  int answers = 0;
  phone.central().write({{output, {0x02}}, {phone.handle(GattUUID::hidControlPoint), {0x00}}},
                        [&](ATTResult result) {
                          EXPECT_EQ(result, ATTResult::success);
                          ++answers;
                        });
  h.run();
  EXPECT_EQ(answers, 1);
  const auto shortID = phone1.substr(0, 8);
  EXPECT_TRUE(logs.contains("Write 2A4D by " + shortID));
  EXPECT_TRUE(logs.contains("Write 2A4C by " + shortID));
  EXPECT_TRUE(logs.contains("Stale GATT cache, indicating Service Changed"));
  // The written bytes change nothing.
  std::optional<Bytes> value;
  // The read, the write and the second read are queued together and run once, so value ends up
  // holding the second read, taken after the write.
  phone.central().read(phone.handle(GattUUID::protocolMode), 0, [&](ATTResult, Bytes bytes) { value = bytes; });
  phone.central().write({{phone.handle(GattUUID::protocolMode), {0x00}}});
  phone.central().read(phone.handle(GattUUID::protocolMode), 0, [&](ATTResult, Bytes bytes) { value = bytes; });
  h.run();
  EXPECT_EQ(value, Bytes{0x01});
}

}  // namespace
}  // namespace vantel
