// The GATT database, its publication over the radio's states, and the advertising decision.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "bluetooth/hid_gatt_database.hpp"
#include "core/hid/hid_report_map.hpp"
#include "tests/fixtures/bluetooth/peripheral_harness.hpp"

namespace vantel {
namespace {

using State = BLEHIDStatus::State;
// The identifier of simulated phone 1, so every harness built with it trusts the same phone that
// h.phone(1) later connects as, while h.phone(2) stays a stranger.
const std::string trustedPhone = phoneIdentifier(1).uuidString();

// Flattens each published service and characteristic into one Row, in publication order, and
// compares them field by field, so a reordered, missing or extra characteristic fails at its own
// index.
TEST(Publication, BuildsTheExactDatabaseInOrder) {
  PeripheralHarness h;
  h.powerOn();
  // One row per characteristic: value is nullopt when the characteristic has no static value, and
  // reportReference holds the value of its last descriptor, or nullopt when it has none.
  struct Row {
    std::uint16_t service;
    std::uint16_t uuid;
    std::uint8_t properties;
    std::uint8_t permissions;
    std::optional<Bytes> value;
    std::optional<Bytes> reportReference;
  };
  const Bytes pallimor{'P', 'a', 'l', 'l', 'i', 'm', 'o', 'r'};
  // Thirteen rows across four services; the five 0x2A4D rows differ only in their report reference
  // bytes, and the report map row takes its value from HIDReportMap::descriptor(), so it follows
  // any change to the map.
  const std::vector<Row> expected{
      {0x1801, 0x2A05, 0x20, 0x01, std::nullopt, std::nullopt},
      {0x1812, 0x2A4A, 0x02, 0x01, Bytes{0x11, 0x01, 0x00, 0x03}, std::nullopt},
      {0x1812, 0x2A4B, 0x02, 0x04, HIDReportMap::descriptor(), std::nullopt},
      {0x1812, 0x2A4C, 0x04, 0x08, std::nullopt, std::nullopt},
      {0x1812, 0x2A4E, 0x06, 0x0C, std::nullopt, std::nullopt},
      {0x1812, 0x2A4D, 0x12, 0x04, std::nullopt, Bytes{1, 1}},
      {0x1812, 0x2A4D, 0x12, 0x04, std::nullopt, Bytes{2, 1}},
      {0x1812, 0x2A4D, 0x12, 0x04, std::nullopt, Bytes{3, 1}},
      {0x1812, 0x2A4D, 0x12, 0x04, std::nullopt, Bytes{4, 1}},
      {0x1812, 0x2A4D, 0x0E, 0x0C, std::nullopt, Bytes{1, 2}},
      {0x180A, 0x2A29, 0x02, 0x01, pallimor, std::nullopt},
      {0x180A, 0x2A50, 0x02, 0x01, Bytes{0x02, 0xFF, 0xFF, 0x01, 0x00, 0x01, 0x00}, std::nullopt},
      {0x180F, 0x2A19, 0x02, 0x01, std::nullopt, std::nullopt},
  };
  std::vector<Row> actual;
  for (const auto& service : h.radio->publishedServices()) {
    EXPECT_TRUE(service->primary);
    // Each service UUID must be a short UUID inside the standard Bluetooth base, which is also
    // what lets shortForm() below be dereferenced.
    EXPECT_TRUE(service->uuid.value().uuidString().ends_with("-0000-1000-8000-00805F9B34FB"));
    for (const auto& c : service->characteristics) {
      std::optional<Bytes> reference;
      // Every descriptor must be a report reference; if a characteristic carried several, only the
      // last would reach the row.
      for (const auto& d : c->descriptors) {
        EXPECT_EQ(d.uuid, GattUUID::reportReference);
        reference = d.value;
      }
      actual.push_back(Row{*service->uuid.shortForm(), *c->uuid.shortForm(), c->properties, c->permissions, c->value,
                           reference});
    }
  }
  // ASSERT rather than EXPECT, so the indexed loop below never reads past the end of either
  // vector.
  ASSERT_EQ(actual.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    // Tags every failure with the row index, so a mismatch points at one characteristic.
    SCOPED_TRACE(i);
    EXPECT_EQ(actual[i].service, expected[i].service);
    EXPECT_EQ(actual[i].uuid, expected[i].uuid);
    EXPECT_EQ(actual[i].properties, expected[i].properties);
    EXPECT_EQ(actual[i].permissions, expected[i].permissions);
    EXPECT_EQ(actual[i].value, expected[i].value);
    EXPECT_EQ(actual[i].reportReference, expected[i].reportReference);
  }
  // Finishing publication is what moves the status to ready.
  EXPECT_EQ(h.status().state, State::ready());
}

TEST(Publication, EmptyTrustStorePublishesWithoutAdvertising) {
  PeripheralHarness h;
  LogCapture logs;
  h.powerOn();
  EXPECT_EQ(h.status().state, State::ready());
  EXPECT_FALSE(h.status().advertising);
  EXPECT_FALSE(h.radio->advertisement());
  // The whole bluetooth log must match in this exact order: the raw state 5 first, then one line
  // per service in publication order, then the completion line, and no advertising line.
  EXPECT_THAT(logs.messages(LogCategory::bluetooth),
              testing::ElementsAre("Bluetooth state 5", "Service added 00001801-0000-1000-8000-00805F9B34FB",
                                   "Service added 00001812-0000-1000-8000-00805F9B34FB",
                                   "Service added 0000180A-0000-1000-8000-00805F9B34FB",
                                   "Service added 0000180F-0000-1000-8000-00805F9B34FB", "HID service published"));
}

// A single trusted phone is enough to advertise, with the peripheral's name and only the 0x1812
// service UUID in the advertisement.
TEST(Publication, OneTrustedPhoneMakesItAdvertiseNameAndHIDService) {
  PeripheralHarness h({trustedPhone});
  LogCapture logs;
  h.powerOn();
  const auto advertisement = h.radio->advertisement();
  ASSERT_TRUE(advertisement);
  EXPECT_EQ(*advertisement, (AdvertisementData{"Vantel", {BluetoothUUID::fromShort(0x1812)}}));
  EXPECT_TRUE(h.status().advertising);
  EXPECT_EQ(h.status().trustedCount, 1);
  EXPECT_TRUE(logs.contains("Advertising as Vantel"));
}

// The add of the HID service fails, so only the service added before it stays published, and the
// services after it are never attempted.
TEST(Publication, AddErrorStopsPublication) {
  PeripheralHarness h({trustedPhone});
  LogCapture logs;
  h.radio->failAddService(GattUUID::humanInterfaceDevice, BluetoothError{3, "Trop de services"});
  h.powerOn();
  // The failed state carries the radio's own error text after a fixed prefix.
  EXPECT_EQ(h.status().state, State::failed("Service Bluetooth refusé : Trop de services"));
  EXPECT_EQ(h.radio->publishedServices().size(), 1U);  // Generic Attribute only
  EXPECT_FALSE(h.radio->advertisement());
  EXPECT_TRUE(logs.contains("Cannot add service 00001812-0000-1000-8000-00805F9B34FB: Trop de services"));
  // Nothing more happens until the next power-on, which starts over.
  h.peripheral->beginPairing();
  h.run();
  EXPECT_FALSE(h.radio->advertisement());
}

TEST(Publication, RadioStatesMapToStatus) {
  // Raw values with no known meaning (6 and 42) fall back to starting, just as 0 and 1 do.
  const std::pair<std::int64_t, State> cases[] = {
      {0, State::starting()},     {1, State::starting()},   {2, State::unsupported()},
      {3, State::unauthorized()}, {4, State::poweredOff()}, {5, State::ready()},
      {6, State::starting()},     {42, State::starting()},
  };
  // A fresh harness per case, so no status leaks between cases; the cast lets the radio report raw
  // values that no enumerator names.
  for (const auto& [raw, state] : cases) {
    PeripheralHarness h;
    LogCapture logs;
    h.radio->setState(static_cast<ManagerState>(raw));
    h.peripheral->start();
    h.run();
    EXPECT_EQ(h.status().state, state) << raw;
    EXPECT_TRUE(logs.contains("Bluetooth state " + std::to_string(raw))) << raw;
  }
}

// Pairing and sending before start must not create a manager or advertise, and a second start must
// not create a second manager.
TEST(Publication, NothingTouchesTheRadioBeforeStartAndStartIsIdempotent) {
  PeripheralHarness h({trustedPhone});
  h.radio->setState(ManagerState::poweredOn);
  h.peripheral->beginPairing();
  h.peripheral->send(HIDReport::consumer(ConsumerUsage::home));
  h.run();
  EXPECT_EQ(h.radio->managersCreated(), 0U);
  EXPECT_FALSE(h.radio->advertisement());
  h.peripheral->start();
  h.peripheral->start();
  h.run();
  EXPECT_EQ(h.radio->managersCreated(), 1U);
}

// A stranger's held keyboard subscription is counted as untrusted; a power-off keeps that count,
// and the next power-on rebuilds the database and resets it to zero.
TEST(Publication, PowerCycleRebuildsDatabaseAndKeepsHeldCount) {
  PeripheralHarness h;
  h.powerOn();
  auto stranger = h.phone(2);
  ASSERT_EQ(stranger.subscribe(HIDReportID::keyboard), ATTResult::success);
  h.run();
  ASSERT_EQ(h.status().untrusted, 1);
  const auto before = h.radio->publishedServices();

  h.radio->setState(ManagerState::poweredOff);
  h.run();
  EXPECT_EQ(h.status().state, State::poweredOff());
  EXPECT_EQ(h.status().untrusted, 1);  // held subscriptions survive a power-off

  h.radio->setState(ManagerState::poweredOn);
  h.run();
  EXPECT_EQ(h.status().state, State::ready());
  EXPECT_EQ(h.status().untrusted, 0);
  const auto after = h.radio->publishedServices();
  ASSERT_EQ(after.size(), 4U);
  // Index 1 is the HID service and 5 its first report characteristic, following the table order
  // above; different pointers show the database was built anew rather than republished.
  EXPECT_NE(after[1]->characteristics[5], before[1]->characteristics[5]);
}

// Advancing the loop by zero after each change lets the peripheral's work from one power-on
// interleave with the next state change, yet each service must end up published exactly once, in
// order.
TEST(Publication, FastPowerCyclesPublishEachServiceOnce) {
  PeripheralHarness h;
  h.peripheral->start();
  h.run();
  for (auto state : {ManagerState::poweredOn, ManagerState::poweredOff, ManagerState::poweredOn,
                     ManagerState::resetting, ManagerState::poweredOn}) {
    h.radio->setState(state);
    h.loop.advance(0);  // interleave with the peripheral's own work
  }
  h.run();
  std::vector<std::uint16_t> services;
  for (const auto& service : h.radio->publishedServices()) services.push_back(*service->uuid.shortForm());
  EXPECT_THAT(services, testing::ElementsAre(0x1801, 0x1812, 0x180A, 0x180F));
  EXPECT_EQ(h.status().state, State::ready());
}

TEST(Publication, AdvertisingErrors) {
  PeripheralHarness h({trustedPhone});
  LogCapture logs;
  // A radio saying advertising is already on still counts as advertising and is logged as success.
  h.radio->reportAdvertisingAlreadyOn(true);
  h.powerOn();
  EXPECT_TRUE(h.status().advertising);
  EXPECT_TRUE(logs.contains("Advertising as Vantel"));

  PeripheralHarness failing({trustedPhone});
  // A failed advertising start leaves the status not advertising and logs the radio's text.
  failing.radio->failAdvertising(BluetoothError{5, "Radio occupée"});
  failing.powerOn();
  EXPECT_FALSE(failing.status().advertising);
  EXPECT_TRUE(logs.contains("Advertising failed: Radio occupée"));
  // The next decision to advertise asks the radio again.
  failing.radio->failAdvertising(std::nullopt);
  failing.peripheral->beginPairing();
  failing.run();
  EXPECT_TRUE(failing.radio->advertisement());
  EXPECT_TRUE(failing.status().advertising);
}

TEST(Publication, StopWithdrawsServicesAndAdvertisingSilently) {
  PeripheralHarness h({trustedPhone});
  h.powerOn();
  const auto published = h.statuses.size();
  h.peripheral->stop();
  h.run();
  EXPECT_TRUE(h.radio->publishedServices().empty());
  EXPECT_FALSE(h.radio->advertisement());
  EXPECT_EQ(h.statuses.size(), published);
}

// Advertising is expected when an open pairing window is present, or when a trusted phone exists
// and is not subscribed; otherwise it stays off.
TEST(Publication, AdvertisingRuleInEachSituation) {
  struct Case {
    const char* name;
    bool trusted;
    bool subscribed;
    bool window;
    bool advertising;
  };
  const Case cases[] = {
      {"nobody trusted", false, false, false, false},
      {"nobody trusted, window open", false, false, true, true},
      {"trusted phone away", true, false, false, true},
      {"trusted phone subscribed", true, true, false, false},
      {"trusted phone subscribed, window open", true, true, true, true},
  };
  for (const auto& c : cases) {
    PeripheralHarness h(c.trusted ? std::vector<std::string>{trustedPhone} : std::vector<std::string>{});
    h.powerOn();
    auto phone = h.phone(1);
    // The run before opening the window lets the peripheral react to the subscription first, so
    // the window decision sees it.
    if (c.subscribed) phone.subscribe(HIDReportID::mouse);
    h.run();
    if (c.window) h.peripheral->beginPairing();
    h.run();
    EXPECT_EQ(h.radio->advertisement().has_value(), c.advertising) << c.name;
    EXPECT_EQ(h.status().advertising, c.advertising) << c.name;
  }
}

// Advertising stops once the trusted phone subscribes, stays off while any of its subscriptions
// remains, and resumes only when the last one goes.
TEST(Publication, LastTrustedSubscriberLeavingResumesAdvertising) {
  PeripheralHarness h({trustedPhone});
  LogCapture logs;
  h.powerOn();
  auto phone = h.phone(1);
  phone.subscribe(HIDReportID::mouse);
  phone.subscribe(HIDReportID::keyboard);
  h.run();
  EXPECT_FALSE(h.radio->advertisement());
  EXPECT_TRUE(logs.contains("Advertising stopped"));
  phone.unsubscribe(HIDReportID::mouse);
  h.run();
  EXPECT_FALSE(h.radio->advertisement());
  EXPECT_EQ(h.status().connected, 1);
  phone.unsubscribe(HIDReportID::keyboard);
  h.run();
  EXPECT_TRUE(h.radio->advertisement());
  EXPECT_EQ(h.status().connected, 0);
}

}  // namespace
}  // namespace vantel
