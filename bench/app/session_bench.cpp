// How fast input crosses the application core:
//  - a click at the session's entry (pointerDown, on the main thread) to its absolute-pointer
//    report leaving the peripheral for the radio, on real threads with zero pacing, beside
//    the same report asked of the HID driver directly;
//  - a WebDriverAgent tap from the session to the stand-in agent seeing the request, through
//    the forwarder and the fake usbmux daemon, beside a bare client over its own forwarder;
//  - a calibration run on virtual time (its grids and decision), and the cost of the three
//    luma grids plus the decision on full-size frames.
// Latencies are reported as median and p99 counters, in microseconds.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <mutex>
#include <semaphore>

#include "app/app_model.hpp"
#include "bluetooth/hid_gatt_database.hpp"
#include "core/image/frame_renderer.hpp"
#include "core/orientation/orientation_calibrator.hpp"
#include "core/runtime/log.hpp"
#include "core/runtime/thread_queue.hpp"
#include "tests/app/session_world.hpp"
#include "tests/fixtures/fake_usbmuxd/fake_usbmuxd.hpp"
#include "tests/fixtures/wda_server/fake_wda_server.hpp"

namespace vantel {
namespace {

using Clock = std::chrono::steady_clock;

void report(benchmark::State& state, std::vector<double> micros) {
  if (micros.empty()) return;
  std::sort(micros.begin(), micros.end());
  state.counters["median_us"] = micros[micros.size() / 2];
  state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
}

// Runs `job` on `queue` and waits for it.
template <class F>
void onQueue(ThreadQueue& queue, F job) {
  std::binary_semaphore done(0);
  queue.post([&] {
    job();
    done.release();
  });
  done.acquire();
}

template <class Predicate>
bool waitFor(ThreadQueue& main, Predicate holds) {
  const auto deadline = Clock::now() + std::chrono::seconds(20);
  while (Clock::now() < deadline) {
    bool ok = false;
    onQueue(main, [&] { ok = holds(); });
    if (ok) return true;
    std::this_thread::yield();
  }
  return false;
}

struct RealThreads {
  explicit RealThreads(ControlMode mode, const std::string& socketPath = "/nonexistent/usbmuxd") {
    radio->setState(ManagerState::poweredOn);
    if (mode == ControlMode::webDriverAgent) {
      defaults.set(SettingsKey::developerMode, true);
      defaults.set(SettingsKey::controlMode, std::string("webDriverAgent"));
    }
    onQueue(main, [&] {
      model = AppModel::create(AppModel::Platform{.capture = capture,
                                                  .radio = radio->managerFactory(),
                                                  .main = main,
                                                  .defaults = defaults,
                                                  .dataDirectory = "/tmp",
                                                  .picturesDirectory = "/tmp",
                                                  .usbmuxSocketPath = socketPath,
                                                  .environment = [](std::string_view) -> std::optional<std::string> {
                                                    return std::nullopt;
                                                  }});
      model->bluetooth().driver().setStep(0);
      model->bluetooth().driver().setConsumerHold(0);
    });
    capture->plug({"00008110-000A1B2C3D4E5F60", "iPhone"}, SimVideo{});
  }
  ~RealThreads() {
    onQueue(main, [&] { model.reset(); });
  }
  std::shared_ptr<DeviceSession> session() {
    std::shared_ptr<DeviceSession> s;
    onQueue(main, [&] { s = model->session().get(); });
    return s;
  }

  ThreadQueue main{"vtl.bench.main"};
  InMemoryDefaults defaults;
  std::shared_ptr<SimulatedRadio> radio = SimulatedRadio::create();
  std::shared_ptr<SimCapturePlatform> capture = std::make_shared<SimCapturePlatform>(main);
  std::shared_ptr<AppModel> model;
};

// Clicks at distinct points; the clock stops when the peripheral hands that exact report to
// the radio.
void clickToReport(benchmark::State& state) {
  const bool throughSession = state.range(0) == 1;
  RealThreads world(ControlMode::bluetooth);
  onQueue(world.main, [&] { world.model->bluetooth().peripheral().beginPairing(); });
  auto central = world.radio->connect(phoneIdentifier(1));
  waitFor(world.main, [&] { return central->findCharacteristic(GattUUID::report, Bytes{3, 1}).has_value(); });
  for (std::uint8_t id : {2, 3}) central->subscribe(*central->findCharacteristic(GattUUID::report, Bytes{id, 1}));
  if (!waitFor(world.main, [&] {
        auto s = world.model->session().get();
        return s && s->control().get() == ControlState::ready();
      })) {
    state.SkipWithError("the phone never became ready");
    return;
  }
  auto session = world.session();

  std::mutex mutex;
  Bytes expected;
  Clock::time_point sent;
  std::vector<double> micros;
  std::binary_semaphore seen(0);
  world.radio->setUpdateObserver([&](const UpdateCall& call) {
    std::lock_guard lock(mutex);
    if (call.value != expected) return;
    micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - sent).count());
    expected.clear();
    seen.release();
  });
  int i = 0;
  for (auto _ : state) {
    const double x = 0.1 + 0.8 * ((i++ % 997) / 997.0);
    {
      std::lock_guard lock(mutex);
      const auto r = HIDReport::pointer(x, 0.5, 0);
      expected.assign(r.bytes().begin(), r.bytes().end());
    }
    world.main.post([&, x] {
      {
        std::lock_guard lock(mutex);
        sent = Clock::now();
      }
      if (throughSession) {
        session->pointerDown({x, 0.5});
      } else {
        world.model->bluetooth().driver().touchDown(x, 0.5);
      }
    });
    seen.acquire();
    state.PauseTiming();
    onQueue(world.main, [&] {
      if (throughSession) {
        session->pointerUp({x, 0.5});
      } else {
        world.model->bluetooth().driver().touchUp(x, 0.5);
      }
    });
    world.model->bluetooth().driver().flush();
    state.ResumeTiming();
  }
  world.radio->setUpdateObserver(nullptr);
  report(state, micros);
}
BENCHMARK(clickToReport)->ArgName("session")->Arg(1)->Arg(0)->UseRealTime()->MinTime(1.0);

// A tap from the session to the agent's server seeing it, or from a bare client over its own
// forwarder through the same daemon.
void tapToAgent(benchmark::State& state) {
  const bool throughSession = state.range(0) == 1;
  FakeUsbmuxd daemon;
  FakeWDAServer agent;
  daemon.setDevices({UsbmuxDevice{5, "00008110-000A1B2C3D4E5F60", "USB"}});
  daemon.routePort(8100, static_cast<std::uint16_t>(agent.port()));
  agent.reply("/session", {200, R"({"value":{"sessionId":"S1"}})"});
  agent.reply("/session/S1/window/size", {200, R"({"value":{"width":393,"height":852}})"});
  RealThreads world(ControlMode::webDriverAgent, daemon.socketPath());
  if (!waitFor(world.main, [&] {
        auto s = world.model->session().get();
        return s && s->control().get() == ControlState::ready();
      })) {
    state.SkipWithError("the agent never became ready");
    return;
  }
  auto session = world.session();
  const UsbmuxClient client(daemon.socketPath());
  auto forwarder = PortForwarder::create([client] { return client.connect(5, 8100); });
  WDAClient bare("http://127.0.0.1:" + std::to_string(forwarder->start().value()));
  std::binary_semaphore created(0);
  bare.createSession(world.main, [&](WDAResult<std::string>) { created.release(); });
  created.acquire();

  std::vector<double> micros;
  std::counting_semaphore<> answered(0);
  for (auto _ : state) {
    const auto before = agent.requestCount();
    Clock::time_point sent;
    world.main.post([&] {
      sent = Clock::now();
      if (throughSession) {
        session->handle(Gesture::tap({100.5, 200.5}));
      } else {
        bare.tap({100.5, 200.5}, world.main, [&](WDAResult<WDAClient::Done>) { answered.release(); });
      }
    });
    agent.waitForRequests(before + 1);
    const auto seen = Clock::now();
    micros.push_back(std::chrono::duration<double, std::micro>(seen - sent).count());
    state.PauseTiming();
    if (!throughSession) answered.acquire();
    onQueue(world.main, [] {});  // the session's answer lands before the next tap
    state.ResumeTiming();
  }
  forwarder->stop();
  report(state, micros);
}
BENCHMARK(tapToAgent)->ArgName("session")->Arg(1)->Arg(0)->UseRealTime()->MinTime(1.0);

// A whole calibration run on virtual time; wall time per run, grids taken per run.
void calibrationRun(benchmark::State& state) {
  Log::setLevel(LogLevel::error);
  testing_support::SessionWorld world;
  world.start();
  auto screen = std::make_shared<testing_support::ScreenPhone>(state.range(0), state.range(0) * 2532 / 1170);
  world.plug("00008110-000A1B2C3D4E5F60", screen);
  world.settle();
  screen->attach(world.pair(1));
  world.advance(3);
  screen->setPanel(PanelOrientation::topLeft);
  std::int64_t decided = 0, runs = 0;
  for (auto _ : state) {
    world.session().orientation().set(PanelOrientation::upright);
    auto run = world.session().calibrate(false);
    while (!run.isDone()) world.advance(0.05);
    decided += world.session().orientation().get() == PanelOrientation::topLeft;
    ++runs;
  }
  state.counters["decided"] = double(decided) / double(std::max<std::int64_t>(runs, 1));
  state.counters["grids_per_run"] = 3;  // the base and one per probe
  state.counters["virtual_s_per_run"] = 0.5 + 0.35 * 2;
  Log::setLevel(LogLevel::notice);
}
BENCHMARK(calibrationRun)->ArgName("width")->Arg(320)->Unit(benchmark::kMillisecond)->UseRealTime();

// The main thread's share of a run: three grids of full-size frames and the decision.
void gridsAndDecision(benchmark::State& state) {
  const bool nv12 = state.range(0) == 1;
  const std::int32_t w = 1170, h = 2532;
  // A home screen of coloured tiles, the pointer moving between the frames.
  auto tile = [](std::int32_t x, std::int32_t y) { return std::uint8_t(((x / 180) * 37 + (y / 180) * 71) % 200 + 30); };
  auto frameWithPointer = [&](double px, double py) {
    auto lit = [&](std::int32_t x, std::int32_t y) { return std::abs(x - px * w) < 30 && std::abs(y - py * h) < 30; };
    if (nv12) {
      return TestFrames::nv12(w, h, [&](auto x, auto y) { return lit(x, y) ? std::uint8_t(235) : tile(x, y); });
    }
    return TestFrames::bgra(w, h, [&](auto x, auto y) {
      const std::uint8_t v = lit(x, y) ? 250 : tile(x, y);
      return TestFrames::BGRA{v, std::uint8_t(v / 2), std::uint8_t(255 - v)};
    });
  };
  const auto base = frameWithPointer(0.5, 0.5);
  const auto first = frameWithPointer(0.25, 0.8);   // topLeft puts the probes here
  const auto second = frameWithPointer(0.75, 0.2);
  const auto candidates = PanelOrientations::candidates({double(w), double(h)});
  std::int64_t decided = 0;
  for (auto _ : state) {
    const auto g0 = FrameRenderer::lumaGrid(*base, 160);
    const std::array<LumaGrid, 2> frames{*FrameRenderer::lumaGrid(*first, 160), *FrameRenderer::lumaGrid(*second, 160)};
    const auto result = OrientationCalibrator::decide(*g0, frames, candidates);
    decided += result == PanelOrientation::topLeft;
    benchmark::DoNotOptimize(result);
  }
  state.counters["decided"] = double(decided) / double(state.iterations());
}
BENCHMARK(gridsAndDecision)->ArgName("nv12")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vantel

BENCHMARK_MAIN();
