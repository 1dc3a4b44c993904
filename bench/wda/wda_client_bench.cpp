// Round trips of `tap` against a local stand-in for WebDriverAgent, with one or two requests
// in flight (the HTTP session allows two connections).

#include <benchmark/benchmark.h>

#include <semaphore>

#include "core/runtime/thread_queue.hpp"
#include "core/wda/wda_client.hpp"
#include "tests/fixtures/wda_server/fake_wda_server.hpp"

namespace vantel {
namespace {

void tapRoundTrips(benchmark::State& state) {
  const auto inFlight = static_cast<std::ptrdiff_t>(state.range(0));
  FakeWDAServer server;
  server.reply("/session", {200, R"({"sessionId":"S1"})"});
  ThreadQueue main("vtl.bench.main");
  WDAClient client(server.baseURL());
  std::binary_semaphore created(0);
  client.createSession(main, [&](WDAResult<std::string>) { created.release(); });
  created.acquire();

  std::counting_semaphore<> finished(0);
  std::atomic<std::int64_t> failures{0};
  auto tap = [&] {
    client.tap({100.5, 200.5}, main, [&](WDAResult<WDAClient::Done> result) {
      if (!result.ok()) ++failures;
      finished.release();
    });
  };
  for (std::ptrdiff_t i = 0; i < inFlight; ++i) tap();
  for (auto _ : state) {
    finished.acquire();
    tap();
  }
  for (std::ptrdiff_t i = 0; i < inFlight; ++i) finished.acquire();
  state.SetItemsProcessed(state.iterations());
  state.counters["failures"] = static_cast<double>(failures.load());
}
BENCHMARK(tapRoundTrips)->Arg(1)->Arg(2)->UseRealTime()->MinTime(2.0);

}  // namespace
}  // namespace vantel

BENCHMARK_MAIN();
