#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fcntl.h>
#include <sys/resource.h>

#include <algorithm>
#include <barrier>
#include <cerrno>
#include <future>
#include <thread>

#include "core/runtime/log.hpp"
#include "core/usbmux/port_forwarder.hpp"
#include "core/usbmux/relay.hpp"
#include "core/usbmux/usbmux_client.hpp"
#include "tests/fixtures/fake_usbmuxd/fake_usbmuxd.hpp"
#include "tests/fixtures/fake_usbmuxd/loopback_server.hpp"
#include "tests/fixtures/fake_usbmuxd/test_sockets.hpp"

namespace vantel {
namespace {

using TestSockets::connectLoopback;
using TestSockets::eventually;
using TestSockets::readToEnd;
using TestSockets::sendAll;

constexpr std::int64_t phoneID = 3;

// A phone behind the fake daemon, and a forwarder whose connector opens usbmux tunnels
// to its port 8100, as the session builds it.
struct Rig {
  explicit Rig(LoopbackServer::Handler handler) : phone(std::move(handler)) {
    daemon.setDevices({{phoneID, "phone", "USB"}});
    daemon.routePort(8100, phone.port());
    forwarder = PortForwarder::create([client = UsbmuxClient(daemon.socketPath())] { return client.connect(phoneID, 8100); });
  }
  std::uint16_t start() { return forwarder->start().value(); }

  LoopbackServer phone;
  FakeUsbmuxd daemon;
  std::shared_ptr<PortForwarder> forwarder;
};

// One request, half-closed, and everything the other side sends until it ends.
std::string exchange(std::uint16_t port, const std::string& request) {
  const int fd = connectLoopback(port);
  if (fd < 0) return "<no connection>";
  sendAll(fd, request);
  ::shutdown(fd, SHUT_WR);
  std::string reply = readToEnd(fd);
  ::close(fd);
  return reply;
}

TEST(PortForwarder, RelaysBothWaysThroughTheTunnelOnRelayThreads) {
  Rig rig(LoopbackServer::echo());
  const std::uint16_t port = rig.start();
  EXPECT_EQ(rig.forwarder->port(), port);

  const int fd = connectLoopback(port);
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(sendAll(fd, "ping"));
  EXPECT_EQ(TestSockets::readSome(fd, 4), "ping");
  // Each relay thread names itself once it runs, which on a busy machine may follow the echo.
  EXPECT_TRUE(TestSockets::eventually([] { return TestSockets::threadsNamed(Relay::threadName) >= 2; }))
      << TestSockets::threadsNamed(Relay::threadName);
  // Our half-close reaches the phone, and its reply still comes back whole.
  const std::string large = TestSockets::pattern(3 << 20, 5);
  std::thread writer([&] {
    sendAll(fd, large);
    ::shutdown(fd, SHUT_WR);
  });
  const std::string echoed = readToEnd(fd);
  writer.join();
  ::close(fd);
  EXPECT_TRUE(echoed == large) << echoed.size();
  EXPECT_EQ(rig.daemon.connectRequests(), (std::vector<FakeUsbmuxd::ConnectRequest>{{phoneID, 8100}}));
}

TEST(PortForwarder, PhoneClosingFirstStillReceivesWhatIsSentAfter) {
  const std::string reply = TestSockets::pattern(1 << 20, 9);
  std::promise<std::string> lateBytes;
  // The phone answers, ends its side, and goes on reading until ours ends.
  Rig rig([&](int fd) {
    sendAll(fd, reply);
    ::shutdown(fd, SHUT_WR);
    lateBytes.set_value(readToEnd(fd));
  });
  const int fd = connectLoopback(rig.start());
  ASSERT_GE(fd, 0);
  EXPECT_TRUE(readToEnd(fd) == reply);
  EXPECT_TRUE(sendAll(fd, "late"));
  ::shutdown(fd, SHUT_WR);
  auto received = lateBytes.get_future();
  ASSERT_EQ(received.wait_for(TestTime::scaled(std::chrono::seconds(20))), std::future_status::ready);
  EXPECT_EQ(received.get(), "late");
  ::close(fd);
}

// Holds every free descriptor number below a lowered limit but `spare` until it goes.
class DescriptorFlood {
 public:
  explicit DescriptorFlood(std::size_t spare) {
    ::getrlimit(RLIMIT_NOFILE, &saved_);
    rlimit lowered = saved_;
    lowered.rlim_cur = std::min<rlim_t>(saved_.rlim_cur, 4096);
    ::setrlimit(RLIMIT_NOFILE, &lowered);
    for (;;) {
      const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
      if (fd < 0) {
        full_ = errno == EMFILE && held_.size() >= spare;
        break;
      }
      held_.push_back(fd);
    }
    for (; spare > 0 && !held_.empty(); --spare) {
      ::close(held_.back());
      held_.pop_back();
    }
  }
  ~DescriptorFlood() {
    for (int fd : held_) ::close(fd);
    ::setrlimit(RLIMIT_NOFILE, &saved_);
  }
  DescriptorFlood(const DescriptorFlood&) = delete;
  DescriptorFlood& operator=(const DescriptorFlood&) = delete;

  bool full() const { return full_; }

 private:
  rlimit saved_{};
  std::vector<int> held_;
  bool full_ = false;
};

TEST(PortForwarder, RunningOutOfDescriptorsPausesAcceptingOnTheSamePort) {
  LogCapture log;
  Rig rig(LoopbackServer::echo());
  // Relays of earlier tests would free descriptors under the flood.
  ASSERT_TRUE(eventually([] { return TestSockets::threadsNamed(Relay::threadName) == 0; }));
  // The client's socket exists before the table fills; connecting needs no new descriptor.
  const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(client, 0);
  const std::unique_ptr<const int, void (*)(const int*)> closeClient(&client, [](const int* fd) { ::close(*fd); });
  // A first run with descriptors to spare, so that nothing done once per process (the
  // sanitizers' own bookkeeping among it) first happens under the flood.
  ASSERT_EQ(exchange(rig.start(), "warm"), "warm");
  rig.forwarder->stop();
  ASSERT_TRUE(eventually([] { return TestSockets::threadsNamed(Relay::threadName) == 0; }));
  std::uint16_t port = 0;
  {
    // One spare descriptor for the listening socket; `accept` then finds none.
    DescriptorFlood flood(1);
    ASSERT_TRUE(flood.full());
    port = rig.start();
    ASSERT_TRUE(eventually([&] { return log.contains("Forwarder pausing accepts: Too many open files"); }));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    ASSERT_EQ(::connect(client, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
  }
  // Once descriptors are free again the waiting connection is relayed, and so are new ones.
  ASSERT_TRUE(sendAll(client, "waited"));
  EXPECT_EQ(TestSockets::readSome(client, 6), "waited");
  EXPECT_EQ(rig.forwarder->port(), port);
  EXPECT_EQ(exchange(port, "next"), "next");
  EXPECT_FALSE(log.contains("Forwarder stopped accepting"));
  const auto lines = log.messages(LogCategory::usbmux);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "Forwarder pausing accepts: Too many open files"), 1);
}

TEST(PortForwarder, ConnectorFailureClosesOnlyThatConnection) {
  LogCapture log;
  Rig rig(LoopbackServer::echo());
  const std::uint16_t port = rig.start();
  const int healthy = connectLoopback(port);
  ASSERT_GE(healthy, 0);
  ASSERT_TRUE(sendAll(healthy, "one"));
  EXPECT_EQ(TestSockets::readSome(healthy, 3), "one");

  rig.daemon.setDevices({});  // the phone went away
  EXPECT_EQ(exchange(port, "lost"), "");
  EXPECT_TRUE(log.contains("Tunnel open failed: usbmuxd refused with result 2"));

  // The relayed connection goes on, and the next one is tried afresh.
  ASSERT_TRUE(sendAll(healthy, "two"));
  EXPECT_EQ(TestSockets::readSome(healthy, 3), "two");
  ::close(healthy);
  rig.daemon.setDevices({{phoneID, "phone", "USB"}});
  EXPECT_EQ(exchange(port, "back"), "back");
}

TEST(PortForwarder, ManyConcurrentConnectionsAreRelayedAndLeaveNoDescriptorOpen) {
  Rig rig(LoopbackServer::echo());
  const std::uint16_t port = rig.start();
  ASSERT_EQ(exchange(port, "warm up"), "warm up");  // loggers and the like open what they keep
  rig.forwarder->stop();
  ASSERT_TRUE(eventually([&] { return TestSockets::threadsNamed(PortForwarder::acceptThreadName) == 0; }));
  ASSERT_TRUE(eventually([] { return TestSockets::threadsNamed(Relay::threadName) == 0; }));
  const int baseline = TestSockets::openDescriptorCount();

  const std::uint16_t second = rig.start();
  constexpr int threads = 8;
  constexpr int perThread = 25;  // 200 connections, all open at once
  std::barrier allOpen(threads);
  std::atomic<int> matched{0};
  std::vector<std::thread> clients;
  for (int t = 0; t < threads; ++t) {
    clients.emplace_back([&, t] {
      std::vector<int> fds;
      std::vector<std::string> payloads;
      std::vector<std::string> firstBytes;
      for (int i = 0; i < perThread; ++i) {
        payloads.push_back(TestSockets::pattern(16384, static_cast<std::uint32_t>(t * perThread + i)));
        fds.push_back(connectLoopback(second));
        sendAll(fds.back(), payloads.back());
        // The first byte back means this one is relayed: the backlog never overflows.
        firstBytes.push_back(TestSockets::readSome(fds.back(), 1));
      }
      allOpen.arrive_and_wait();
      for (int i = 0; i < perThread; ++i) {
        ::shutdown(fds[i], SHUT_WR);
        if (firstBytes[i] + readToEnd(fds[i]) == payloads[i]) matched.fetch_add(1);
        ::close(fds[i]);
      }
    });
  }
  for (auto& client : clients) client.join();
  EXPECT_EQ(matched.load(), threads * perThread);
  EXPECT_EQ(rig.daemon.connectRequests().size(), 1u + threads * perThread);

  rig.forwarder->stop();
  EXPECT_TRUE(eventually([&] { return TestSockets::openDescriptorCount() == baseline; }))
      << TestSockets::openDescriptorCount() << " open, " << baseline << " before";
}

TEST(PortForwarder, ListensOnlyOnLoopback) {
  Rig rig(LoopbackServer::echo());
  const std::uint16_t port = rig.start();
  // Find the listening socket among ours by its port, and read its address back.
  bool found = false;
  for (int fd = 0; fd < 1024 && !found; ++fd) {
    sockaddr_in address{};
    socklen_t length = sizeof(address);
    int listening = 0;
    socklen_t optionLength = sizeof(listening);
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0 || address.sin_family != AF_INET) continue;
    if (::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &optionLength) != 0 || !listening) continue;
    if (ntohs(address.sin_port) != port) continue;
    found = true;
    EXPECT_EQ(ntohl(address.sin_addr.s_addr), INADDR_LOOPBACK);
  }
  EXPECT_TRUE(found);
}

TEST(PortForwarder, StartStopAndRestart) {
  Rig rig(LoopbackServer::echo());
  rig.forwarder->stop();  // never started: nothing happens
  EXPECT_EQ(rig.forwarder->port(), 0);

  const std::uint16_t first = rig.start();
  EXPECT_EQ(rig.start(), first);
  EXPECT_TRUE(eventually([] { return TestSockets::threadsNamed(PortForwarder::acceptThreadName) == 1; }));
  EXPECT_EQ(exchange(first, "a"), "a");
  const int relayed = connectLoopback(first);
  ASSERT_GE(relayed, 0);
  ASSERT_TRUE(sendAll(relayed, "before"));
  EXPECT_EQ(TestSockets::readSome(relayed, 6), "before");

  rig.forwarder->stop();
  rig.forwarder->stop();
  EXPECT_TRUE(eventually([] { return TestSockets::threadsNamed(PortForwarder::acceptThreadName) == 0; }));
  EXPECT_LT(connectLoopback(first), 0);  // refused once stopped
  // A connection relayed before the stop goes on.
  ASSERT_TRUE(sendAll(relayed, "after"));
  EXPECT_EQ(TestSockets::readSome(relayed, 5), "after");
  ::close(relayed);

  const std::uint16_t second = rig.start();
  EXPECT_EQ(exchange(second, "b"), "b");

  // Releasing the forwarder stops it too.
  rig.forwarder.reset();
  EXPECT_TRUE(eventually([] { return TestSockets::threadsNamed(PortForwarder::acceptThreadName) == 0; }));
}

}  // namespace
}  // namespace vantel
