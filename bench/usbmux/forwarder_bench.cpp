// What the forwarder and a usbmux tunnel (the fake daemon's) cost against a direct loopback
// connection: throughput of a large transfer, as a ratio, and the round-trip time added to
// a small request. When iproxy (libusbmuxd-tools) is installed, the same through it, against
// the same daemon, side by side.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <thread>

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

// Reads the announced number of bytes, then answers with the number it read. (iproxy closes
// both ways when one side ends, so the end of the stream cannot mark the end of the data.)
void sink(int fd) {
  std::uint64_t expected = 0;
  const std::string head = TestSockets::readSome(fd, sizeof(expected));
  if (head.size() != sizeof(expected)) return;
  std::memcpy(&expected, head.data(), sizeof(expected));
  std::vector<char> buffer(1 << 20);
  std::uint64_t total = 0;
  while (total < expected) {
    const ssize_t got = ::read(fd, buffer.data(), std::min<std::uint64_t>(buffer.size(), expected - total));
    if (got <= 0) break;
    total += static_cast<std::uint64_t>(got);
  }
  TestSockets::sendAll(fd, &total, sizeof(total));
}

// A port the system has just given out and taken back.
std::uint16_t freePort() {
  LoopbackServer probe([](int) {});
  return probe.port();
}

// iproxy forwarding a local port to `devicePort` of the device "bench" through the daemon at
// `socketPath`; absent when it cannot be started.
class IProxy {
 public:
  static std::optional<std::uint16_t> start(const std::string& socketPath, std::uint16_t devicePort, pid_t& pid) {
    const std::uint16_t port = freePort();
    const std::string ports = std::to_string(port) + ":" + std::to_string(devicePort);
    const std::string address = "USBMUXD_SOCKET_ADDRESS=UNIX:" + socketPath;
    char* argv[] = {const_cast<char*>("iproxy"), const_cast<char*>(ports.c_str()), const_cast<char*>("-u"),
                    const_cast<char*>("bench"), nullptr};
    char* envp[] = {const_cast<char*>(address.c_str()), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    const int spawned = posix_spawnp(&pid, "iproxy", &actions, nullptr, argv, envp);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return std::nullopt;
    // Listening within a few seconds, or given up.
    for (int attempt = 0; attempt < 500; ++attempt) {
      const int fd = TestSockets::connectLoopback(port);
      if (fd >= 0) {
        ::close(fd);
        return port;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    stop(pid);
    return std::nullopt;
  }
  static void stop(pid_t pid) {
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
  }
};

// A phone port reached directly, and the same through the forwarder and the fake tunnel, and
// through iproxy when it is there.
struct Paths {
  explicit Paths(LoopbackServer::Handler handler) : phone(std::move(handler)) {
    daemon.setDevices({{1, "bench", "USB"}});
    daemon.routePort(8100, phone.port());
    forwarder = PortForwarder::create([client = UsbmuxClient(daemon.socketPath())] { return client.connect(1, 8100); });
    forwardedPort = forwarder->start().value();
    iproxyPort = IProxy::start(daemon.socketPath(), 8100, iproxyPID);
  }
  ~Paths() {
    if (iproxyPort) IProxy::stop(iproxyPID);
  }
  LoopbackServer phone;
  FakeUsbmuxd daemon;
  std::shared_ptr<PortForwarder> forwarder;
  std::uint16_t forwardedPort = 0;
  std::optional<std::uint16_t> iproxyPort;
  pid_t iproxyPID = 0;
};

// Mean seconds of one 64-byte request echoed back, over `rounds` on one connection; none
// when an echo did not come back whole.
std::optional<double> roundTrip(int fd, int rounds) {
  const std::string request(requestSize, 'r');
  const auto start = Clock::now();
  for (int i = 0; i < rounds; ++i) {
    TestSockets::sendAll(fd, request);
    if (TestSockets::readSome(fd, requestSize).size() != requestSize) return std::nullopt;
  }
  return std::chrono::duration<double>(Clock::now() - start).count() / rounds;
}

void BM_SmallRequestRoundTrip(benchmark::State& state) {
  Paths paths(LoopbackServer::echo());
  const int direct = TestSockets::connectLoopback(paths.phone.port());
  const int forwarded = TestSockets::connectLoopback(paths.forwardedPort);
  int iproxy = paths.iproxyPort ? TestSockets::connectLoopback(*paths.iproxyPort) : -1;
  // iproxy has been seen to stall a connection on a loaded machine: its row is then left out.
  const timeval patience{5, 0};
  if (iproxy >= 0) ::setsockopt(iproxy, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof(patience));
  constexpr int rounds = 1000;
  double directTime = 0;
  double forwardedTime = 0;
  double iproxyTime = 0;
  // Interleaved, so that both see the same load on the machine.
  for (auto _ : state) {
    const auto directRound = roundTrip(direct, rounds);
    const auto forwardedRound = roundTrip(forwarded, rounds);
    if (!directRound || !forwardedRound) std::abort();
    directTime += *directRound;
    forwardedTime += *forwardedRound;
    if (iproxy < 0) continue;
    const auto iproxyRound = roundTrip(iproxy, rounds);
    if (iproxyRound) {
      iproxyTime += *iproxyRound;
    } else {
      state.counters["iproxy_stalled"] = 1;
      ::close(iproxy);
      iproxy = -1;
    }
  }
  const auto n = static_cast<double>(state.iterations());
  state.counters["direct_us"] = directTime / n * 1e6;
  state.counters["forwarded_us"] = forwardedTime / n * 1e6;
  state.counters["added_us"] = (forwardedTime - directTime) / n * 1e6;
  if (iproxy >= 0) {
    state.counters["iproxy_us"] = iproxyTime / n * 1e6;
    state.counters["iproxy_added_us"] = (iproxyTime - directTime) / n * 1e6;
    ::close(iproxy);
  }
  ::close(direct);
  ::close(forwarded);
}
BENCHMARK(BM_SmallRequestRoundTrip)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);


// Seconds to push `transferSize` bytes through a new connection and hear they all arrived.
double transfer(std::uint16_t port, const std::vector<char>& chunk) {
  const auto start = Clock::now();
  const int fd = TestSockets::connectLoopback(port);
  const std::uint64_t size = transferSize;
  TestSockets::sendAll(fd, &size, sizeof(size));
  for (std::size_t sent = 0; sent < transferSize; sent += chunk.size()) TestSockets::sendAll(fd, chunk.data(), chunk.size());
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
  double iproxy = 0;
  for (auto _ : state) {
    direct += transfer(directPort, chunk);
    forwarded += transfer(paths.forwardedPort, chunk);
    if (paths.iproxyPort) iproxy += transfer(*paths.iproxyPort, chunk);
  }
  const double bytes = static_cast<double>(transferSize) * static_cast<double>(state.iterations());
  state.counters["direct_MiB/s"] = bytes / direct / (1 << 20);
  state.counters["forwarded_MiB/s"] = bytes / forwarded / (1 << 20);
  state.counters["forwarded/direct"] = direct / forwarded;
  if (paths.iproxyPort) {
    state.counters["iproxy_MiB/s"] = bytes / iproxy / (1 << 20);
    state.counters["forwarded/iproxy"] = iproxy / forwarded;
  }
}
BENCHMARK(BM_LargeTransfer)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(6);

}  // namespace
}  // namespace vantel

BENCHMARK_MAIN();
