// What the forwarder and a usbmux tunnel (the fake daemon's) cost against a direct loopback
// connection: throughput of a large transfer, as a ratio, and the round-trip time added to
// a small request.

#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

#include "core/usbmux/port_forwarder.hpp"
#include "core/usbmux/usbmux_client.hpp"
#include "tests/fixtures/fake_usbmuxd/fake_usbmuxd.hpp"
#include "tests/fixtures/fake_usbmuxd/loopback_server.hpp"
#include "tests/fixtures/fake_usbmuxd/test_sockets.hpp"

namespace vantel {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t transferSize = 256u << 20;
constexpr std::size_t requestSize = 64;

// Reads to the end of the stream, then answers with the number of bytes it read.
void sink(int fd) {
  std::vector<char> buffer(1 << 20);
  std::uint64_t total = 0;
  for (;;) {
    const ssize_t got = ::read(fd, buffer.data(), buffer.size());
    if (got <= 0) break;
    total += static_cast<std::uint64_t>(got);
  }
  TestSockets::sendAll(fd, &total, sizeof(total));
}

// A phone port reached directly, and the same through the forwarder and the fake tunnel.
struct Paths {
  explicit Paths(LoopbackServer::Handler handler) : phone(std::move(handler)) {
    daemon.setDevices({{1, "bench", "USB"}});
    daemon.routePort(8100, phone.port());
    forwarder = PortForwarder::create([client = UsbmuxClient(daemon.socketPath())] { return client.connect(1, 8100); });
    forwardedPort = forwarder->start().value();
  }
  LoopbackServer phone;
  FakeUsbmuxd daemon;
  std::shared_ptr<PortForwarder> forwarder;
  std::uint16_t forwardedPort = 0;
};

// Seconds to push `transferSize` bytes through a new connection and hear they all arrived.
double transfer(std::uint16_t port, const std::vector<char>& chunk) {
  const auto start = Clock::now();
  const int fd = TestSockets::connectLoopback(port);
  for (std::size_t sent = 0; sent < transferSize; sent += chunk.size()) TestSockets::sendAll(fd, chunk.data(), chunk.size());
  ::shutdown(fd, SHUT_WR);
  const std::string answer = TestSockets::readSome(fd, sizeof(std::uint64_t));
  ::close(fd);
  std::uint64_t received = 0;
  if (answer.size() == sizeof(received)) std::memcpy(&received, answer.data(), sizeof(received));
  if (received != transferSize) std::abort();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void BM_LargeTransfer(benchmark::State& state) {
  Paths paths(sink);
  const std::vector<char> chunk(1 << 20, 'x');
  const auto directPort = paths.phone.port();
  double direct = 0;
  double forwarded = 0;
  for (auto _ : state) {
    direct += transfer(directPort, chunk);
    forwarded += transfer(paths.forwardedPort, chunk);
  }
  const double bytes = static_cast<double>(transferSize) * static_cast<double>(state.iterations());
  state.counters["direct_MiB/s"] = bytes / direct / (1 << 20);
  state.counters["forwarded_MiB/s"] = bytes / forwarded / (1 << 20);
  state.counters["forwarded/direct"] = direct / forwarded;
}
BENCHMARK(BM_LargeTransfer)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(6);

// Mean seconds of one 64-byte request echoed back, over `rounds` on one connection.
double roundTrip(int fd, int rounds) {
  const std::string request(requestSize, 'r');
  const auto start = Clock::now();
  for (int i = 0; i < rounds; ++i) {
    TestSockets::sendAll(fd, request);
    if (TestSockets::readSome(fd, requestSize).size() != requestSize) std::abort();
  }
  return std::chrono::duration<double>(Clock::now() - start).count() / rounds;
}

void BM_SmallRequestRoundTrip(benchmark::State& state) {
  Paths paths(LoopbackServer::echo());
  const int direct = TestSockets::connectLoopback(paths.phone.port());
  const int forwarded = TestSockets::connectLoopback(paths.forwardedPort);
  constexpr int rounds = 1000;
  double directTime = 0;
  double forwardedTime = 0;
  for (auto _ : state) {
    directTime += roundTrip(direct, rounds);
    forwardedTime += roundTrip(forwarded, rounds);
  }
  const auto n = static_cast<double>(state.iterations());
  state.counters["direct_us"] = directTime / n * 1e6;
  state.counters["forwarded_us"] = forwardedTime / n * 1e6;
  state.counters["added_us"] = (forwardedTime - directTime) / n * 1e6;
  ::close(direct);
  ::close(forwarded);
}
BENCHMARK(BM_SmallRequestRoundTrip)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

}  // namespace
}  // namespace vantel

BENCHMARK_MAIN();
