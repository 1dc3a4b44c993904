// TextBatcher appends: each one posts to the queue, cancels the pending delivery and
// schedules a new one, which is the work a fast typist's keystrokes cost the main loop.

#include <benchmark/benchmark.h>

#include <string>

#include "core/input/text_batcher.hpp"
#include "core/runtime/manual_loop.hpp"

namespace vantel {
namespace {

// One key on its own: its append, then its delivery.
void appendOneKey(benchmark::State& state) {
  ManualLoop loop;
  std::size_t delivered = 0;
  auto batcher = TextBatcher::create(0.04, loop, [&](std::string text) { delivered += text.size(); });
  for (auto _ : state) {
    batcher->append("a");
    loop.advance(0.04);
  }
  benchmark::DoNotOptimize(delivered);
}
BENCHMARK(appendOneKey);

// A burst of keys appended together, then delivered as one text.
void appendBurst(benchmark::State& state) {
  ManualLoop loop;
  std::size_t delivered = 0;
  auto batcher = TextBatcher::create(0.04, loop, [&](std::string text) { delivered += text.size(); });
  for (auto _ : state) {
    for (int i = 0; i < state.range(0); ++i) batcher->append("\xC3\xA9");
    loop.advance(0.04);
  }
  benchmark::DoNotOptimize(delivered);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(appendBurst)->Arg(16)->Arg(256);

}  // namespace
}  // namespace vantel

BENCHMARK_MAIN();
