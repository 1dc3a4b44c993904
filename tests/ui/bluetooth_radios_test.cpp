// The radio chosen at start-up, against a private bus: BlueZ whenever the bus is there, which
// reports "unsupported" while bluetoothd or its adapter is missing (it takes them when they
// come); the pairing texts name the adapter's alias on BlueZ.

#include "ui/bluetooth_radios.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "bluetooth/ble_hid_peripheral.hpp"
#include "core/runtime/thread_queue.hpp"
#include "core/settings/in_memory_defaults.hpp"
#include "tests/fixtures/bluez/fake_bluez.hpp"
#include "tests/fixtures/bluez/private_dbus.hpp"
#include "tests/fixtures/eventually.hpp"

namespace vantel {
namespace {

// Runs a peripheral on `radio` until its state is `expected` (or ten seconds pass, scaled).
bool reaches(const BluetoothRadios::Radio& radio, const BLEHIDStatus::State& expected) {
  InMemoryDefaults defaults;
  std::mutex mutex;
  BLEHIDStatus last;
  ThreadQueue main("test.main");
  ThreadQueue queue("test.bluetooth");
  auto peripheral = BLEHIDPeripheral::create(
      "Vantel", defaults, BLEHIDPeripheral::Platform{radio.makeManager, queue, main, SystemWallClock::shared()});
  main.post([&] {
    peripheral->setOnStatus([&](const BLEHIDStatus& s) {
      std::lock_guard lock(mutex);
      last = s;
    });
  });
  main.flush();
  peripheral->start();
  bool reached = false;
  const auto deadline = std::chrono::steady_clock::now() + TestTime::scaled(std::chrono::seconds(10));
  while (!reached && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    std::lock_guard lock(mutex);
    reached = last.state == expected;
  }
  peripheral.reset();
  queue.flush();
  main.flush();
  return reached;
}

TEST(BluetoothRadios, BlueZWhenThereIsABusUnsupportedWithoutAnAdapterWaitingWithoutTheService) {
  PrivateDBus bus;
  {
    FakeBlueZ bluez(bus.address());
    const auto radio = BluetoothRadios::real(bus.address());
    EXPECT_EQ(radio.kind, BluetoothRadios::Radio::Kind::bluez);
    EXPECT_TRUE(reaches(radio, BLEHIDStatus::State::ready()));
    EXPECT_EQ(radio.hostName(), "Atelier");
  }
  {
    FakeBlueZ bluez(bus.address(), FakeBlueZ::Options{.adapter = false});
    const auto radio = BluetoothRadios::real(bus.address());
    EXPECT_EQ(radio.kind, BluetoothRadios::Radio::Kind::bluez);
    EXPECT_TRUE(reaches(radio, BLEHIDStatus::State::unsupported()));
  }
  // No org.bluez at all: the service is away, not the computer unable; the radio waits for it
  // (the control says the service is stopped once its wait is over).
  const auto radio = BluetoothRadios::real(bus.address());
  EXPECT_EQ(radio.kind, BluetoothRadios::Radio::Kind::bluez);
  EXPECT_TRUE(reaches(radio, BLEHIDStatus::State::starting()));
  // No bus at all: nothing to wait for.
  const auto none = BluetoothRadios::real("unix:path=/nonexistent/vantel-no-bus");
  EXPECT_EQ(none.kind, BluetoothRadios::Radio::Kind::unsupported);
  EXPECT_TRUE(reaches(none, BLEHIDStatus::State::unsupported()));
}

}  // namespace
}  // namespace vantel
