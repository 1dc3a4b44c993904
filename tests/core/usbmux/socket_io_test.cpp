#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "core/usbmux/socket_io.hpp"
#include "tests/fixtures/fake_usbmuxd/test_sockets.hpp"

namespace vantel {
namespace {

struct SocketPair {
  SocketPair() { EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0); }
  ~SocketPair() {
    for (int fd : fds) {
      if (fd >= 0) ::close(fd);
    }
  }
  void close(int side) {
    ::close(fds[side]);
    fds[side] = -1;
  }
  int fds[2] = {-1, -1};
};

TEST(SocketIO, ReadsExactlyWhatWasWrittenAndNothingForNoCount) {
  SocketPair pair;
  const std::string bytes = TestSockets::pattern(100, 1);
  ASSERT_TRUE(SocketIO::writeAll(pair.fds[0], std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), 100)));
  ASSERT_TRUE(SocketIO::writeAll(pair.fds[0], {}));
  EXPECT_TRUE(SocketIO::readExactly(pair.fds[1], 0).value().empty());
  EXPECT_TRUE(SocketIO::readExactly(pair.fds[1], -5).value().empty());
  const auto first = SocketIO::readExactly(pair.fds[1], 40).value();
  const auto rest = SocketIO::readExactly(pair.fds[1], 60).value();
  EXPECT_EQ(std::string(first.begin(), first.end()) + std::string(rest.begin(), rest.end()), bytes);
}

TEST(SocketIO, EndOfStreamBeforeTheCountIsAnIOError) {
  SocketPair pair;
  ASSERT_TRUE(TestSockets::sendAll(pair.fds[0], "short"));
  pair.close(0);
  EXPECT_EQ(SocketIO::readExactly(pair.fds[1], 16).error(), UsbmuxError::io());
}

// No SIGPIPE handler is installed: a raised signal would end the test program.
TEST(SocketIO, WritingToAClosedPeerFailsWithoutASignal) {
  SocketPair pair;
  pair.close(1);
  const std::uint8_t byte = 1;
  EXPECT_EQ(SocketIO::writeAll(pair.fds[0], std::span(&byte, 1)).error(), UsbmuxError::io());
  EXPECT_EQ(SocketIO::writeAll(pair.fds[0], std::span(&byte, 1)).error(), UsbmuxError::io());
}

std::atomic<int> interruptions{0};

// Signals interrupt a writer blocked on a full socket many times over; every byte still
// arrives once, in order.
TEST(SocketIO, InterruptedWritesResumeWhereTheyStopped) {
  struct sigaction action {};
  action.sa_handler = [](int) { interruptions.fetch_add(1); };
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: blocked calls return EINTR
  struct sigaction previous {};
  ASSERT_EQ(::sigaction(SIGUSR1, &action, &previous), 0);

  SocketPair pair;
  const int small = 4096;
  ::setsockopt(pair.fds[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof(small));
  const std::string bytes = TestSockets::pattern(4 << 20, 7);
  std::atomic<bool> done{false};
  bool written = false;
  std::thread writer([&] {
    written = SocketIO::writeAll(pair.fds[0], std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size())).ok();
    done = true;
  });
  std::string received;
  while (received.size() < bytes.size()) {
    if (!done) ::pthread_kill(writer.native_handle(), SIGUSR1);
    const std::string chunk = TestSockets::readSome(pair.fds[1], std::min<std::size_t>(8192, bytes.size() - received.size()));
    ASSERT_FALSE(chunk.empty());
    received += chunk;
  }
  writer.join();
  ::sigaction(SIGUSR1, &previous, nullptr);
  EXPECT_TRUE(written);
  EXPECT_GT(interruptions.load(), 0);
  EXPECT_TRUE(received == bytes);
}

}  // namespace
}  // namespace vantel
