// Reports per second through the input driver, and the cost of pushing into a full outbox.

#include <benchmark/benchmark.h>

#include <cstdint>

#include "core/hid/hid_input_driver.hpp"
#include "core/hid/hid_report_queue.hpp"
#include "core/runtime/app_identity.hpp"

namespace vantel {
namespace {

constexpr int requestsPerBatch = 1000;

// Rates are per wall-clock second: the work runs on the driver's thread, not the caller's.
// A driver whose sink only counts and whose pauses take no time. The count is read after
// flush(), which orders it after the queue's writes.
struct CountingDriver {
  std::int64_t reports = 0;
  HIDInputDriver driver{AppIdentity::queueLabel("hid"), [this](const HIDReport&) { ++reports; }, [](double) {}};
};

void BM_DriverHoverMoves(benchmark::State& state) {
  CountingDriver counting;
  for (auto _ : state) {
    for (int i = 0; i < requestsPerBatch; ++i) counting.driver.hover(i / double(requestsPerBatch), 0.5);
    counting.driver.flush();
  }
  state.SetItemsProcessed(counting.reports);
}
BENCHMARK(BM_DriverHoverMoves)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Key taps (two reports) and clicks (four reports), alternating.
void BM_DriverKeyTapsAndClicks(benchmark::State& state) {
  CountingDriver counting;
  for (auto _ : state) {
    for (int i = 0; i < requestsPerBatch; i += 2) {
      counting.driver.keyTap(static_cast<std::uint8_t>(4 + i % 26));
      counting.driver.tap(0.25, 0.75, 0.05);
    }
    counting.driver.flush();
  }
  state.SetItemsProcessed(counting.reports);
}
BENCHMARK(BM_DriverKeyTapsAndClicks)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Pushes into an outbox full of 256 key reports. A key push scans for a position in vain,
// then drops the oldest; a position push (after the first) replaces the newest in place.
void pushIntoFullQueue(benchmark::State& state, const HIDReport& report) {
  HIDReportQueue queue(256);
  for (int i = 0; i < 256; ++i) queue.push(HIDReport::keyboard(0, {}));
  for (auto _ : state) {
    queue.push(report);
    benchmark::DoNotOptimize(queue.count());
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_QueuePushFullOfKeys(benchmark::State& state) {
  const std::uint8_t keys[] = {0x04};
  pushIntoFullQueue(state, HIDReport::keyboard(0, keys));
}
BENCHMARK(BM_QueuePushFullOfKeys);

void BM_QueuePushFullMergingPosition(benchmark::State& state) {
  pushIntoFullQueue(state, HIDReport::pointer(0.5, 0.5, 0));
}
BENCHMARK(BM_QueuePushFullMergingPosition);


}  // namespace
}  // namespace vantel

BENCHMARK_MAIN();
