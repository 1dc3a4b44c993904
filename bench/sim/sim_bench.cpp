// The virtual iPhone's three faces: frames rendered at the phone's native size, reports
// decoded by its central (next to a central that only counts, the radio's own cost), and
// agent taps through the usbmux tunnel (next to the same taps straight to the agent).

#include <benchmark/benchmark.h>

#include <semaphore>

#include "bluetooth/ble_hid_peripheral.hpp"
#include "bluetooth/hid_gatt_database.hpp"
#include "core/hid/hid_report.hpp"
#include "core/runtime/manual_loop.hpp"
#include "core/runtime/thread_queue.hpp"
#include "core/settings/in_memory_defaults.hpp"
#include "core/usbmux/port_forwarder.hpp"
#include "core/usbmux/usbmux_client.hpp"
#include "core/wda/wda_client.hpp"
#include "sim/phone_renderer.hpp"
#include "sim/simulated_world.hpp"

namespace vantel {
namespace {

// The pointer moves every frame; `changing` also changes the screen every frame (typing).
void render(benchmark::State& state, PixelFormat format, bool changing) {
  ManualLoop loop;
  auto phone = VirtualPhone::create(loop);
  phone->tap(VirtualPhone::Layout::of(phone->pictureSize()).icon(1).origin);
  PhoneRenderer renderer(phone);
  std::int64_t n = 0;
  for (auto _ : state) {
    const auto report = HIDReport::pointer(0.1 + 0.8 * static_cast<double>(n % 100) / 100, 0.5, 0);
    phone->handleReport(report.id(), report.bytes());
    if (changing) phone->typeText("a");
    benchmark::DoNotOptimize(renderer.render(format));
    ++n;
  }
  state.SetItemsProcessed(n);
}
void BM_RenderBGRA(benchmark::State& state) { render(state, PixelFormat::bgra, false); }
void BM_RenderNV12(benchmark::State& state) { render(state, PixelFormat::nv12, false); }
void BM_RenderBGRAScreenChanging(benchmark::State& state) { render(state, PixelFormat::bgra, true); }
void BM_RenderNV12ScreenChanging(benchmark::State& state) { render(state, PixelFormat::nv12, true); }
BENCHMARK(BM_RenderBGRA)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderNV12)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderBGRAScreenChanging)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderNV12ScreenChanging)->Unit(benchmark::kMillisecond);

// From send() of the peripheral to the phone, on virtual time.
void decode(benchmark::State& state, bool phoneCentral) {
  Log::bluetooth().raw().set_level(spdlog::level::off);
  ManualLoop loop;
  auto radio = SimulatedRadio::create();
  InMemoryDefaults defaults;
  radio->setState(ManagerState::poweredOn);
  auto peripheral = BLEHIDPeripheral::create("Vantel", defaults, {radio->managerFactory(), loop, loop, SystemWallClock::shared()});
  peripheral->start();
  peripheral->beginPairing();
  loop.runUntilIdle();
  const auto identifier = *UUID::parse("1F0E0001-51A0-4000-8000-000000000001");
  auto phone = VirtualPhone::create(loop);
  std::shared_ptr<PhoneCentral> central;
  std::shared_ptr<SimulatedCentral> counting;
  std::int64_t counted = 0;
  if (phoneCentral) {
    central = PhoneCentral::create(radio, identifier, phone, loop);
    central->connect();
  } else {
    counting = radio->connect(identifier);
    for (auto id : HIDReportIDs::allCases) {
      counting->subscribe(*counting->findCharacteristic(GattUUID::report, Bytes{HIDReportIDs::rawValue(id), 1}));
    }
    counting->onReceive([&](const ReceivedValue&) { ++counted; });
  }
  loop.runUntilIdle();

  std::int64_t n = 0;
  for (auto _ : state) {
    // A drag: pointer moves with the button down, and a key now and then.
    const double x = 0.2 + 0.6 * static_cast<double>(n % 64) / 64;
    peripheral->send(n % 16 == 15 ? HIDReport::keyboard(0, std::vector<std::uint8_t>{}) : HIDReport::pointer(x, 0.5, 1));
    loop.runUntilIdle();
    if (counting && n % 1024 == 0) counting->takeReceived();
    ++n;
  }
  state.SetItemsProcessed(n);
  const auto reached = central ? static_cast<std::int64_t>(central->reportsDecoded()) : counted;
  state.counters["reached"] = static_cast<double>(reached);
  Log::bluetooth().raw().set_level(spdlog::level::info);
}
void BM_ReportsToCountingCentral(benchmark::State& state) { decode(state, false); }
void BM_ReportsDecodedByPhone(benchmark::State& state) { decode(state, true); }
BENCHMARK(BM_ReportsToCountingCentral);
BENCHMARK(BM_ReportsDecodedByPhone);

// Agent taps, one in flight, through the forwarder and the daemon's tunnel or straight.
void taps(benchmark::State& state, bool tunnelled) {
  Log::wda().raw().set_level(spdlog::level::off);
  ThreadQueue simQueue("vtl.bench.sim");
  ThreadQueue main("vtl.bench.main");
  auto world = SimulatedWorld::create(simQueue);
  auto& phone = world->plugIn();
  UsbmuxClient client(world->usbmuxSocketPath());
  auto forwarder = PortForwarder::create([client, id = phone.deviceID()] { return client.connect(id, SimulatedWorld::agentPort); });
  const auto port = tunnelled ? forwarder->start().value() : *phone.agent().port();
  WDAClient agent("http://127.0.0.1:" + std::to_string(port));
  std::binary_semaphore done(0);
  agent.createSession(main, [&](WDAResult<std::string>) { done.release(); });
  done.acquire();
  std::int64_t failures = 0;
  for (auto _ : state) {
    agent.tap({200, 700}, main, [&](WDAResult<WDAClient::Done> result) {
      if (!result.ok()) ++failures;
      done.release();
    });
    done.acquire();
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["failures"] = static_cast<double>(failures);
  state.counters["taps on phone"] = static_cast<double>(phone.model().events().size());
  state.counters["tunnels"] = static_cast<double>(world->usbmuxd().connectRequests().size());
  forwarder->stop();
  Log::wda().raw().set_level(spdlog::level::info);
}
void BM_TapsThroughTunnel(benchmark::State& state) { taps(state, true); }
void BM_TapsStraightToAgent(benchmark::State& state) { taps(state, false); }
BENCHMARK(BM_TapsThroughTunnel)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_TapsStraightToAgent)->UseRealTime()->MinTime(2.0);

}  // namespace
}  // namespace vantel

BENCHMARK_MAIN();
