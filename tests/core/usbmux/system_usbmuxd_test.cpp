#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "core/usbmux/usbmux_client.hpp"
#include "tests/fixtures/fake_usbmuxd/test_sockets.hpp"

extern char** environ;

namespace vantel {
namespace {

bool answers(const char* path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path, sizeof(address.sun_path) - 1);
  const bool connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
  ::close(fd);
  return connected;
}

// The machine's usbmuxd: the one already running, or one started here (as root, without
// hotplug, so it sees no device) and stopped afterwards. The daemon is system-wide, so
// test programs take turns through a lock file.
class SystemDaemon {
 public:
  static constexpr const char* socketPath = UsbmuxClient::systemSocketPath;

  SystemDaemon() {
    lock_ = ::open("/tmp/vantel-usbmuxd-test.lock", O_CREAT | O_RDWR | O_CLOEXEC, 0666);
    if (lock_ >= 0) ::flock(lock_, LOCK_EX);
    if (answers(socketPath)) return;
    if (std::filesystem::exists(socketPath)) {
      skipReason_ = "/var/run/usbmuxd exists but no daemon answers on it";
      return;
    }
    if (::geteuid() != 0) {
      skipReason_ = "no usbmuxd answers on /var/run/usbmuxd and starting one needs root";
      return;
    }
    std::string binary;
    for (const char* candidate : {"/usr/sbin/usbmuxd", "/sbin/usbmuxd", "/usr/bin/usbmuxd"}) {
      if (::access(candidate, X_OK) == 0) binary = candidate;
    }
    if (binary.empty()) {
      skipReason_ = "usbmuxd is not installed";
      return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::string args[] = {"usbmuxd", "-f", "-n", "-p", "-U", "root"};
    char* argv[] = {args[0].data(), args[1].data(), args[2].data(), args[3].data(), args[4].data(), args[5].data(), nullptr};
    const int spawned = ::posix_spawn(&pid_, binary.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
      pid_ = -1;
      skipReason_ = "usbmuxd could not be started: " + std::string(std::strerror(spawned));
      return;
    }
    started_ = true;
    int status = 0;
    const bool ready = TestSockets::eventually([&] {
      return answers(socketPath) || ::waitpid(pid_, &status, WNOHANG) == pid_;
    }) && answers(socketPath);
    if (!ready) skipReason_ = "usbmuxd did not open /var/run/usbmuxd";
  }

  ~SystemDaemon() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
    // The daemon leaves its socket file behind; the next run would take it for a live one.
    if (started_) std::filesystem::remove(socketPath);
    if (lock_ >= 0) ::close(lock_);
  }

  SystemDaemon(const SystemDaemon&) = delete;
  SystemDaemon& operator=(const SystemDaemon&) = delete;

  const std::string& skipReason() const { return skipReason_; }
  bool startedHere() const { return started_; }

 private:
  int lock_ = -1;
  pid_t pid_ = -1;
  bool started_ = false;
  std::string skipReason_;
};

TEST(SystemUsbmuxd, ListsDevicesAndRefusesAConnectToNoDevice) {
  SystemDaemon daemon;
  if (!daemon.skipReason().empty()) GTEST_SKIP() << daemon.skipReason();
  const UsbmuxClient client(SystemDaemon::socketPath);

  const auto devices = client.listDevices();
  ASSERT_TRUE(devices) << devices.error().description();
  // Our own daemon runs without hotplug: no device, whatever is plugged in.
  if (daemon.startedHere()) {
    EXPECT_TRUE(devices.value().empty());
  }

  const auto stream = client.connect(987654, 8100);
  ASSERT_FALSE(stream);
  EXPECT_EQ(stream.error().kind(), UsbmuxError::Kind::result);
  EXPECT_EQ(stream.error(), UsbmuxError::result(2)) << "the daemon's number for an unknown device";
}

}  // namespace
}  // namespace vantel
