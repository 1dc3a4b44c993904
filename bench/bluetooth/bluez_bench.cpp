// The BlueZ backend against the stand-in bluetoothd on a private bus:
// - reports per second from send() to the notification socket, one bonded phone, in batches
//   of 64 read back before the next batch; beside it the same path on the simulated radio,
//   with the peripheral on its own thread in both;
// - the time from the adapter powering on to the database published and advertising
//   registered.

#include <benchmark/benchmark.h>
#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "bluetooth/ble_hid_peripheral.hpp"
#include "bluetooth/bluez/bluez_names.hpp"
#include "bluetooth/bluez/bluez_radio.hpp"
#include "bluetooth/hid_gatt_database.hpp"
#include "bluetooth/sim/simulated_radio.hpp"
#include "core/runtime/thread_queue.hpp"
#include "core/settings/in_memory_defaults.hpp"
#include "tests/fixtures/bluez/fake_bluez.hpp"
#include "tests/fixtures/bluez/private_dbus.hpp"

namespace vantel {
namespace {

constexpr const char* phone = "AA:BB:CC:DD:EE:01";
constexpr int batch = 64;

template <class Condition>
void spinUntil(Condition condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!condition() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
}

struct Quiet {
  Quiet() { Log::bluetooth().raw().set_level(spdlog::level::off); }
  ~Quiet() { Log::bluetooth().raw().set_level(spdlog::level::info); }
};

struct BlueZSetup {
  BlueZSetup() {
    const auto identifier =
        BlueZ::centralIdentifier(*BlueZ::parseAddress(FakeBlueZ::adapterAddress), *BlueZ::parseAddress(phone));
    defaults.set(BLEHIDPeripheral::trustedKey, std::vector<std::string>{identifier.uuidString()});
    fake.addDevice(phone, true);
    peripheral = BLEHIDPeripheral::create(
        "Vantel", defaults, BLEHIDPeripheral::Platform{radio->managerFactory(), queue, main, SystemWallClock::shared()});
    main.post([this] { peripheral->setOnStatus([this](const BLEHIDStatus& s) { state = s.state.kind(); }); });
    main.flush();
    peripheral->start();
    spinUntil([this] { return fake.advertisement().has_value(); });
  }
  ~BlueZSetup() {
    peripheral.reset();
    queue.flush();
    main.flush();
  }

  Quiet quiet;
  PrivateDBus dbus;
  FakeBlueZ fake{dbus.address()};
  std::shared_ptr<BlueZRadio> radio = BlueZRadio::connect(dbus.address());
  InMemoryDefaults defaults;
  std::atomic<BLEHIDStatus::State::Case> state{BLEHIDStatus::State::Case::starting};
  ThreadQueue main{"bench.main"};
  ThreadQueue queue{"bench.bluetooth"};
  std::shared_ptr<BLEHIDPeripheral> peripheral;
};

void BM_BlueZSendToSocket(benchmark::State& state) {
  BlueZSetup setup;
  const int fd = setup.fake.acquireNotify("/org/vantel/hid/service0/char4", FakeBlueZ::devicePath(phone), 185);
  std::uint8_t buffer[64];
  pollfd p{fd, POLLIN, 0};
  ::poll(&p, 1, 5000);
  ::recv(fd, buffer, sizeof buffer, 0);  // the grant
  const auto report = HIDReport(HIDReportID::keyboard, {0, 0, 4, 0, 0, 0, 0, 0});
  std::int64_t received = 0;
  for (auto _ : state) {
    for (int i = 0; i < batch; ++i) setup.peripheral->send(report);
    for (int i = 0; i < batch; ++i) {
      if (::poll(&p, 1, 5000) != 1) break;
      received += ::recv(fd, buffer, sizeof buffer, 0) == 8 ? 1 : 0;
    }
  }
  state.SetItemsProcessed(received);
  ::close(fd);
}

void BM_SimulatedSendToPhone(benchmark::State& state) {
  Quiet quiet;
  std::shared_ptr<SimulatedRadio> radio = SimulatedRadio::create();
  InMemoryDefaults defaults;
  const auto identifier = *UUID::parse("AABBCCDD-EE01-4000-8000-000000000001");
  defaults.set(BLEHIDPeripheral::trustedKey, std::vector<std::string>{identifier.uuidString()});
  radio->setState(ManagerState::poweredOn);
  ThreadQueue main("bench.main");
  ThreadQueue queue("bench.bluetooth");
  auto peripheral = BLEHIDPeripheral::create(
      "Vantel", defaults, BLEHIDPeripheral::Platform{radio->managerFactory(), queue, main, SystemWallClock::shared()});
  peripheral->start();
  for (int i = 0; i < 20; ++i) queue.flush();
  auto central = radio->connect(identifier);
  std::atomic<std::int64_t> received{0};
  central->onReceive([&](const ReceivedValue&) { ++received; });
  central->subscribe(*central->findCharacteristic(GattUUID::report, Bytes{1, 1}));
  spinUntil([&] { return received.load() == 1; });  // the grant
  received = 0;
  const auto report = HIDReport(HIDReportID::keyboard, {0, 0, 4, 0, 0, 0, 0, 0});
  std::int64_t expected = 0;
  for (auto _ : state) {
    for (int i = 0; i < batch; ++i) peripheral->send(report);
    expected += batch;
    spinUntil([&] { return received.load() >= expected; });
    central->takeReceived();
  }
  state.SetItemsProcessed(received.load());
  peripheral.reset();
  queue.flush();
}

void BM_BlueZPowerOnToAdvertising(benchmark::State& state) {
  BlueZSetup setup;
  for (auto _ : state) {
    setup.fake.setPowered(false);
    spinUntil([&] { return setup.state.load() == BLEHIDStatus::State::poweredOff().kind(); });
    const auto start = std::chrono::steady_clock::now();
    setup.fake.setPowered(true);
    spinUntil([&] { return setup.state.load() == BLEHIDStatus::State::ready().kind() && setup.fake.advertisement(); });
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
}

BENCHMARK(BM_BlueZSendToSocket)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_SimulatedSendToPhone)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_BlueZPowerOnToAdvertising)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(50);

}  // namespace
}  // namespace vantel

BENCHMARK_MAIN();
