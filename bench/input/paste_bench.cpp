// Pasting 1,000 characters over Bluetooth: the plan (text to key strokes of the phone's
// layout), then the strokes typed by the HID driver with its real pauses. The driver presses
// each key for one step and releases it, so its pacing bounds a paste at 1 / step strokes a
// second; the counters give the characters per second measured and that bound for the same
// text, side by side.

#include <benchmark/benchmark.h>

#include <atomic>
#include <memory>
#include <string>

#include "core/hid/hid_input_driver.hpp"
#include "core/input/paste_planner.hpp"
#include "core/runtime/app_identity.hpp"

namespace vantel {
namespace {

// 1,000 characters of French with accents, capitals, punctuation and line ends.
std::string frenchText() {
  const std::string sentence = "Où est l'été ? Ça va très bien, merci ! À bientôt, Élise.\n";
  std::string text;
  while (text.size() < 4000) text += sentence;
  // Cut at 1,000 characters, counting UTF-8 lead bytes.
  std::size_t characters = 0, end = 0;
  for (; end < text.size() && characters <= 1000; ++end) {
    if ((static_cast<unsigned char>(text[end]) & 0xC0) != 0x80) ++characters;
  }
  return text.substr(0, end - 1);
}

void BM_PastePlan(benchmark::State& state) {
  const std::string text = frenchText();
  std::size_t strokes = 0, characters = 0;
  for (auto _ : state) {
    const PastePlan plan = PastePlanner::plan(KeyLayout::frenchAzerty, text);
    strokes = plan.strokes.size();
    characters = plan.characters;
    benchmark::DoNotOptimize(strokes);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * characters));
  state.counters["strokes"] = double(strokes);
}
BENCHMARK(BM_PastePlan)->Unit(benchmark::kMicrosecond);

// The argument is the driver's step in milliseconds (30 is the step it runs with).
void BM_PasteThroughDriver(benchmark::State& state) {
  const double step = double(state.range(0)) / 1000;
  const PastePlan plan = PastePlanner::plan(KeyLayout::frenchAzerty, frenchText());
  std::atomic<std::int64_t> reports = 0;
  HIDInputDriver driver(AppIdentity::queueLabel("hid"), [&](const HIDReport&) { reports.fetch_add(1); });
  driver.setStep(step);
  for (auto _ : state) {
    driver.type(plan.strokes, std::make_shared<std::atomic<bool>>(false), nullptr);
    driver.flush();
  }
  const double characters = double(plan.characters) * double(state.iterations());
  state.counters["chars_per_s"] = benchmark::Counter(characters, benchmark::Counter::kIsRate);
  state.counters["bound_chars_per_s"] = double(plan.characters) / (double(plan.strokes.size()) * step);
  state.counters["strokes_per_char"] = double(plan.strokes.size()) / double(plan.characters);
  state.counters["reports"] = double(reports.load());
}
// Step 0: everything but the pauses (planning aside), which is what the paste adds to them.
BENCHMARK(BM_PasteThroughDriver)->Arg(30)->Arg(5)->Arg(0)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The driver's pause itself: how long a pause of one step really lasts on this machine. Its
// overshoot, once per stroke, is all that separates a paste from the bound above.
void BM_DriverPause(benchmark::State& state) {
  const double step = double(state.range(0)) / 1000;
  for (auto _ : state) HIDInputDriver::blockingSleep(step);
  state.counters["asked_ms"] = step * 1000;
}
BENCHMARK(BM_DriverPause)->Arg(30)->Arg(5)->Iterations(100)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace vantel

BENCHMARK_MAIN();
