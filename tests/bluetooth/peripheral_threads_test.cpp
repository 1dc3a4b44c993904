// The peripheral on its own thread, fed by the input driver's thread, with statuses going to
// a third: reports keep their order and every radio callback runs on the peripheral's queue.

#include <gtest/gtest.h>

#include <atomic>

#include "bluetooth/ble_hid_peripheral.hpp"
#include "bluetooth/hid_gatt_database.hpp"
#include "bluetooth/sim/simulated_radio.hpp"
#include "core/hid/hid_input_driver.hpp"
#include "core/runtime/app_identity.hpp"
#include "core/runtime/thread_queue.hpp"
#include "core/settings/in_memory_defaults.hpp"

namespace vantel {
namespace {

// Radio callbacks post further work to the same queue (service after service, ready after
// refusal); each flush lets at least one more generation run.
void settle(ThreadQueue& queue) {
  for (int i = 0; i < 600; ++i) queue.flush();
}

TEST(PeripheralThreads, DriverReportsReachThePhoneInOrderAcrossQueues) {
  std::shared_ptr<SimulatedRadio> radio = SimulatedRadio::create();
  radio->setState(ManagerState::poweredOn);
  radio->setRefusal([](std::uint64_t call) { return call % 2 == 1; });  // a busy controller
  InMemoryDefaults defaults;
  ThreadQueue main("main");
  ThreadQueue queue(AppIdentity::queueLabel("bluetooth"));
  EXPECT_EQ(queue.label(), "app.vantel.Vantel.bluetooth");

  std::vector<BLEHIDStatus> statuses;  // touched on `main` only
  auto peripheral = BLEHIDPeripheral::create(
      "Vantel", defaults, BLEHIDPeripheral::Platform{radio->managerFactory(), queue, main, SystemWallClock::shared()});
  main.post([&] { peripheral->setOnStatus([&](const BLEHIDStatus& s) { statuses.push_back(s); }); });
  main.flush();
  HIDInputDriver driver(AppIdentity::queueLabel("hid"), [&](const HIDReport& r) { peripheral->send(r); },
                        [](double) {});

  peripheral->start();
  peripheral->beginPairing();
  settle(queue);
  auto phone = radio->connect(*UUID::parse("0A0A0A0A-0000-4000-8000-00000000000A"));
  std::atomic<int> offQueue{0};
  phone->onReceive([&](const ReceivedValue&) { offQueue += queue.isCurrent() ? 0 : 1; });
  const auto keyboard = *phone->findCharacteristic(GattUUID::report, Bytes{1, 1});
  phone->subscribe(keyboard);
  settle(queue);
  phone->takeReceived();  // the all-zero grant

  std::vector<Bytes> expected;
  for (std::uint8_t i = 0; i < 100; ++i) {
    const std::uint8_t usage = 4 + i % 60;
    driver.keyTap(usage);
    expected.push_back({0, 0, usage, 0, 0, 0, 0, 0});
    expected.push_back(Bytes(8, 0));
  }
  driver.flush();
  settle(queue);
  main.flush();

  std::vector<Bytes> got;
  for (const auto& value : phone->received()) got.push_back(value.value);
  EXPECT_EQ(got, expected);
  EXPECT_EQ(offQueue.load(), 0);
  main.post([&] {
    ASSERT_FALSE(statuses.empty());
    EXPECT_EQ(statuses.back().connected, 1);
    EXPECT_EQ(statuses.back().pairedEvents, 1);
  });
  main.flush();
}

}  // namespace
}  // namespace vantel
