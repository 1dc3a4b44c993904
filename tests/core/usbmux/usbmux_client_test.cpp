#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <condition_variable>
#include <mutex>
#include <filesystem>

#include "core/usbmux/usbmux_client.hpp"
#include "core/usbmux/usbmux_watch.hpp"
#include "tests/fixtures/fake_usbmuxd/fake_usbmuxd.hpp"
#include "tests/fixtures/fake_usbmuxd/loopback_server.hpp"
#include "tests/fixtures/fake_usbmuxd/test_sockets.hpp"

namespace vantel {
namespace {

using Reply = FakeUsbmuxd::Reply;

const std::vector<UsbmuxDevice> twoDevices{{3, "00008030-001A2B3C4D5E802E", "USB"}, {12, "wifi-phone", "Network"}};

TEST(UsbmuxClient, ListsTheDaemonsDevicesInXMLOrBinary) {
  FakeUsbmuxd daemon;
  const UsbmuxClient client(daemon.socketPath());
  EXPECT_EQ(client.listDevices().value(), std::vector<UsbmuxDevice>{});
  daemon.setDevices(twoDevices);
  EXPECT_EQ(client.listDevices().value(), twoDevices);
  daemon.setReply(Reply::binaryPlist);
  EXPECT_EQ(client.listDevices().value(), twoDevices);
}

TEST(UsbmuxClient, BadRepliesFailWithTypedErrorsAndLeaveNothingOpen) {
  FakeUsbmuxd daemon;
  daemon.setDevices(twoDevices);
  const UsbmuxClient client(daemon.socketPath());
  const auto invalidHeader = UsbmuxError::protocolError("invalid header");
  const struct {
    Reply reply;
    std::int64_t number;
    std::optional<UsbmuxError> listError;  // none: a property-list error
    std::optional<UsbmuxError> connectError;
  } cases[] = {
      {Reply::shortHeader, 0, UsbmuxError::io(), UsbmuxError::io()},
      {Reply::closeMidReply, 0, UsbmuxError::io(), UsbmuxError::io()},
      {Reply::length15, 0, invalidHeader, invalidHeader},
      {Reply::lengthOneMiB, 0, invalidHeader, invalidHeader},
      {Reply::length16, 0, std::nullopt, std::nullopt},
      {Reply::notDictionary, 0, UsbmuxError::protocolError("body is not a dictionary"),
       UsbmuxError::protocolError("body is not a dictionary")},
      {Reply::otherResult, 3, {}, UsbmuxError::result(3)},
      {Reply::resultWithoutNumber, 0, {}, UsbmuxError::result(-1)},
  };
  const int before = TestSockets::openDescriptorCount();
  for (const auto& c : cases) {
    daemon.setReply(c.reply, c.number);
    const auto listed = client.listDevices();
    if (c.reply == Reply::otherResult || c.reply == Reply::resultWithoutNumber) {
      // A well-formed reply without a device list lists nothing.
      EXPECT_EQ(listed.value(), std::vector<UsbmuxDevice>{}) << static_cast<int>(c.reply);
    } else if (c.listError) {
      EXPECT_EQ(listed.error(), *c.listError) << static_cast<int>(c.reply);
    } else {
      EXPECT_EQ(listed.error().kind(), UsbmuxError::Kind::propertyList) << static_cast<int>(c.reply);
    }
    const auto connected = client.connect(3, 8100);
    if (c.connectError) {
      EXPECT_EQ(connected.error(), *c.connectError) << static_cast<int>(c.reply);
    } else {
      EXPECT_EQ(connected.error().kind(), UsbmuxError::Kind::propertyList) << static_cast<int>(c.reply);
    }
  }
  // The fake closes its end of each exchange on its own thread, a moment later.
  EXPECT_TRUE(TestSockets::eventually([&] { return TestSockets::openDescriptorCount() == before; }));
}

TEST(UsbmuxClient, ConnectOpensAStreamToTheDevicePort) {
  LoopbackServer phone(LoopbackServer::echo());
  FakeUsbmuxd daemon;
  daemon.setDevices(twoDevices);
  daemon.routePort(8100, phone.port());
  const UsbmuxClient client(daemon.socketPath());

  const auto stream = client.connect(3, 8100);
  ASSERT_TRUE(stream);
  ASSERT_TRUE(TestSockets::sendAll(stream.value(), "hello phone"));
  ::shutdown(stream.value(), SHUT_WR);
  EXPECT_EQ(TestSockets::readToEnd(stream.value()), "hello phone");
  ::close(stream.value());

  // Refusals carry the daemon's number: unknown device, port nobody listens on.
  EXPECT_EQ(client.connect(99, 8100).error(), UsbmuxError::result(FakeUsbmuxd::badDevice));
  EXPECT_EQ(client.connect(3, 22).error(), UsbmuxError::result(FakeUsbmuxd::connectionRefused));
  EXPECT_EQ(daemon.connectRequests(), (std::vector<FakeUsbmuxd::ConnectRequest>{{3, 8100}, {99, 8100}, {3, 22}}));

  // Each request carries its own tag in the header: 1 to list, 2 to connect.
  EXPECT_TRUE(client.listDevices());
  using Tags = std::vector<std::pair<std::string, std::uint32_t>>;
  EXPECT_EQ(daemon.requestTags(), (Tags{{"Connect", 2}, {"Connect", 2}, {"Connect", 2}, {"ListDevices", 1}}));
}

TEST(UsbmuxClient, SocketPathLimitAndAbsentDaemon) {
  const auto folder = std::filesystem::temp_directory_path() / ("vantel-path-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const std::string base = folder.string() + "/";
  const std::string longest = base + std::string(103 - base.size(), 'a');
  ASSERT_EQ(longest.size(), 103u);

  // 103 bytes are tried (and nothing listens there); 104 are refused before any attempt.
  EXPECT_EQ(UsbmuxClient(longest).listDevices().error(), UsbmuxError::connect(ENOENT));
  EXPECT_EQ(UsbmuxClient(longest + "a").listDevices().error(), UsbmuxError::protocolError("socket path too long"));
  EXPECT_EQ(UsbmuxClient(longest + "a").connect(1, 1).error(), UsbmuxError::protocolError("socket path too long"));
  EXPECT_EQ(UsbmuxClient(base + "absent").connect(1, 8100).error(), UsbmuxError::connect(ENOENT));
  std::filesystem::remove_all(folder);
}

// Which failures mean that no daemon runs: nothing at the path, or nobody accepting there.
TEST(UsbmuxClient, DaemonAbsentOnlyForAMissingOrDeadSocket) {
  struct Case {
    UsbmuxError error;
    bool absent;
  };
  const Case cases[] = {
      {UsbmuxError::connect(ENOENT), true},        {UsbmuxError::connect(ECONNREFUSED), true},
      {UsbmuxError::connect(EACCES), false},       {UsbmuxError::socket(ENOENT), false},
      {UsbmuxError::io(), false},                  {UsbmuxError::protocolError("invalid header"), false},
      {UsbmuxError::result(ECONNREFUSED), false},
  };
  for (const auto& c : cases) EXPECT_EQ(c.error.daemonAbsent(), c.absent) << c.error.description();

  // A socket file left by a daemon that is gone refuses connections.
  const std::string path =
      (std::filesystem::temp_directory_path() / ("vantel-left-" + std::to_string(::getpid()))).string();
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  path.copy(address.sun_path, sizeof(address.sun_path) - 1);
  ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
  ::close(fd);
  const auto left = UsbmuxClient(path).listDevices();
  std::filesystem::remove(path);
  ASSERT_FALSE(left.ok());
  EXPECT_EQ(left.error(), UsbmuxError::connect(ECONNREFUSED));
  EXPECT_TRUE(left.error().daemonAbsent());
}

// A listener's connection stays open while the daemon runs; the watch on it calls back once
// when the daemon goes, and never after it was stopped.
TEST(UsbmuxWatch, CallsBackOnceWhenTheDaemonGoesAndNeverAfterStop) {
  std::mutex mutex;
  std::condition_variable changed;
  int calls = 0;
  auto counted = [&] {
    std::lock_guard lock(mutex);
    ++calls;
    changed.notify_all();
  };

  auto daemon = std::make_unique<FakeUsbmuxd>();
  const auto fd = UsbmuxClient(daemon->socketPath()).listen();
  ASSERT_TRUE(fd.ok()) << fd.error().description();
  EXPECT_EQ(daemon->requestTags().back(), (std::pair<std::string, std::uint32_t>{"Listen", 3}));
  auto watch = UsbmuxWatch::start(fd.value(), counted);
  ASSERT_TRUE(watch);
  daemon->setDevices(twoDevices);  // device news are read and dropped
  daemon.reset();
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(30), [&] { return calls > 0; }));
  }
  watch->stop();
  EXPECT_EQ(calls, 1);

  FakeUsbmuxd running;
  const auto second = UsbmuxClient(running.socketPath()).listen();
  ASSERT_TRUE(second.ok());
  auto stopped = UsbmuxWatch::start(second.value(), counted);
  ASSERT_TRUE(stopped);
  stopped->stop();
  stopped.reset();
  // The daemon notices the closed listener when it next tells it something.
  running.setDevices(twoDevices);
  for (int i = 0; i < 1000 && running.listenerCount() != 0; ++i) {
    running.setDevices(i % 2 ? twoDevices : std::vector<UsbmuxDevice>{});
  }
  EXPECT_EQ(running.listenerCount(), 0U);
  std::lock_guard lock(mutex);
  EXPECT_EQ(calls, 1);
}

TEST(UsbmuxClient, DefaultPathFollowsTheLibusbmuxdVariable) {
  const struct {
    const char* value;  // null: unset
    const char* path;
  } cases[] = {
      {nullptr, "/var/run/usbmuxd"},
      {"UNIX:/tmp/fake/usbmuxd", "/tmp/fake/usbmuxd"},
      {"UNIX:", "/var/run/usbmuxd"},
      {"127.0.0.1:27015", "/var/run/usbmuxd"},
      {"unix:/tmp/x", "/var/run/usbmuxd"},
  };
  for (const auto& c : cases) {
    if (c.value == nullptr) {
      ::unsetenv("USBMUXD_SOCKET_ADDRESS");
    } else {
      ::setenv("USBMUXD_SOCKET_ADDRESS", c.value, 1);
    }
    EXPECT_EQ(UsbmuxClient::defaultSocketPath(), c.path) << (c.value ? c.value : "unset");
  }
  ::unsetenv("USBMUXD_SOCKET_ADDRESS");
}

}  // namespace
}  // namespace vantel
