// Reports per second from send() to the simulated phones' inboxes, on virtual time: the
// peripheral's whole path (targets, outbox, drain, radio call) without a real radio.

#include <benchmark/benchmark.h>

#include "bluetooth/ble_hid_peripheral.hpp"
#include "bluetooth/hid_gatt_database.hpp"
#include "bluetooth/sim/simulated_radio.hpp"
#include "core/runtime/manual_loop.hpp"
#include "core/settings/in_memory_defaults.hpp"

namespace vantel {
namespace {

void sendToPhones(benchmark::State& state, int phones, bool refuseEveryOther) {
  auto& logger = Log::bluetooth().raw();
  logger.set_level(spdlog::level::off);
  ManualLoop loop;
  std::shared_ptr<SimulatedRadio> radio = SimulatedRadio::create();
  InMemoryDefaults defaults;
  std::vector<std::string> trusted;
  for (int i = 1; i <= phones; ++i) trusted.push_back("0000000" + std::to_string(i) + "-0000-4000-8000-000000000001");
  defaults.set(BLEHIDPeripheral::trustedKey, trusted);
  radio->setState(ManagerState::poweredOn);
  auto peripheral = BLEHIDPeripheral::create("Vantel", defaults,
                                             {radio->managerFactory(), loop, loop, SystemWallClock::shared()});
  peripheral->start();
  loop.runUntilIdle();

  std::int64_t received = 0;
  std::vector<std::shared_ptr<SimulatedCentral>> centrals;
  for (const auto& text : trusted) {
    auto central = radio->connect(*UUID::parse(text));
    for (auto id : HIDReportIDs::allCases) {
      central->subscribe(*central->findCharacteristic(GattUUID::report, Bytes{HIDReportIDs::rawValue(id), 1}));
    }
    central->onReceive([&](const ReceivedValue&) { ++received; });
    centrals.push_back(central);
  }
  loop.runUntilIdle();
  if (refuseEveryOther) radio->setRefusal([](std::uint64_t call) { return call % 2 == 1; });
  received = 0;

  const HIDReport reports[] = {HIDReport::keyboard(0, std::vector<std::uint8_t>{4}), HIDReport::mouse(1, 0, 0, 0, 0),
                               HIDReport::pointer(0.25, 0.75, 1), HIDReport::consumer(ConsumerUsage::home)};
  std::size_t n = 0;
  for (auto _ : state) {
    peripheral->send(reports[n++ % 4]);
    loop.runUntilIdle();
    if (n % 1024 == 0) {
      for (auto& central : centrals) central->takeReceived();
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(n));
  state.counters["delivered"] = benchmark::Counter(static_cast<double>(received), benchmark::Counter::kIsRate);
  logger.set_level(spdlog::level::info);
}

void BM_SendOneSubscriber(benchmark::State& state) { sendToPhones(state, 1, false); }
void BM_SendTwoSubscribers(benchmark::State& state) { sendToPhones(state, 2, false); }
void BM_SendRefusingEveryOtherCall(benchmark::State& state) { sendToPhones(state, 1, true); }

BENCHMARK(BM_SendOneSubscriber);
BENCHMARK(BM_SendTwoSubscribers);
BENCHMARK(BM_SendRefusingEveryOtherCall);

}  // namespace
}  // namespace vantel

BENCHMARK_MAIN();
