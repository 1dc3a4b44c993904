#include <gtest/gtest.h>
#include <signal.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "tests/fixtures/fake_usbmuxd/fake_usbmuxd.hpp"
#include "tests/fixtures/fake_usbmuxd/loopback_server.hpp"
#include "tests/fixtures/fake_usbmuxd/test_sockets.hpp"

extern char** environ;

namespace vantel {
namespace {

// vantel-usb running with the fake daemon's socket in its environment.
class Tool {
 public:
  Tool(const std::string& socketPath, std::vector<std::string> args) {
    int out[2];
    int err[2];
    EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
    EXPECT_EQ(::pipe2(err, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);

    args.insert(args.begin(), VANTEL_USB_PATH);
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    std::string variable = "USBMUXD_SOCKET_ADDRESS=UNIX:" + socketPath;
    std::vector<char*> env;
    for (char** entry = environ; *entry != nullptr; ++entry) {
      if (std::string_view(*entry).rfind("USBMUXD_SOCKET_ADDRESS=", 0) != 0) env.push_back(*entry);
    }
    env.push_back(variable.data());
    env.push_back(nullptr);
    EXPECT_EQ(::posix_spawn(&pid_, VANTEL_USB_PATH, &actions, nullptr, argv.data(), env.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(err[1]);
    out_ = out[0];
    err_ = err[0];
  }
  ~Tool() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      wait();
    }
    ::close(out_);
    ::close(err_);
  }

  // One line of standard output, without its end.
  std::string line() {
    std::string text;
    char c;
    while (::read(out_, &c, 1) == 1 && c != '\n') text += c;
    return text;
  }
  std::string output() { return TestSockets::readToEnd(out_); }
  std::string errors() { return TestSockets::readToEnd(err_); }

  // The exit status, or -1 when the tool did not exit normally.
  int wait() {
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  void signal(int number) { ::kill(pid_, number); }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  int err_ = -1;
};

TEST(VantelUSB, ListPrintsOneLinePerDevice) {
  FakeUsbmuxd daemon;
  daemon.setDevices({{3, "00008030-001A2B3C4D5E802E", "USB"}, {12, "wifi-phone", "Network"}});
  Tool tool(daemon.socketPath(), {"list"});
  EXPECT_EQ(tool.output(), "3\t00008030-001A2B3C4D5E802E\tUSB\n12\twifi-phone\tNetwork\n");
  EXPECT_EQ(tool.wait(), 0);
}

TEST(VantelUSB, FailuresAreOneFrenchLineAndANonZeroExit) {
  FakeUsbmuxd daemon;
  const struct {
    const char* name;
    std::string socketPath;
    FakeUsbmuxd::Reply reply;
    std::vector<std::string> args;
    std::string error;
  } cases[] = {
      {"absent daemon", "/nonexistent/usbmuxd", FakeUsbmuxd::Reply::normal, {"list"},
       "usbmuxd injoignable sur /nonexistent/usbmuxd.\n"},
      {"bad header", daemon.socketPath(), FakeUsbmuxd::Reply::length15, {"list"}, "Réponse invalide de usbmuxd.\n"},
      {"bad body", daemon.socketPath(), FakeUsbmuxd::Reply::notDictionary, {"list"}, "Réponse invalide de usbmuxd.\n"},
      {"no phone", daemon.socketPath(), FakeUsbmuxd::Reply::normal, {"forward"}, "Aucun iPhone branché en USB.\n"},
      {"unknown serial", daemon.socketPath(), FakeUsbmuxd::Reply::normal, {"forward", "--udid", "x"},
       "Aucun appareil avec le numéro de série x.\n"},
  };
  for (const auto& c : cases) {
    daemon.setReply(c.reply);
    Tool tool(c.socketPath, c.args);
    EXPECT_EQ(tool.errors(), c.error) << c.name;
    EXPECT_EQ(tool.output(), "") << c.name;
    EXPECT_EQ(tool.wait(), 1) << c.name;
  }
}

TEST(VantelUSB, HelpDescribesBothCommands) {
  Tool tool("/nonexistent", {"--help"});
  const std::string help = tool.output();
  EXPECT_NE(help.find("vantel-usb list"), std::string::npos);
  EXPECT_NE(help.find("vantel-usb forward [--udid SERIE] [PORT]"), std::string::npos);
  EXPECT_EQ(tool.wait(), 0);
  Tool wrong("/nonexistent", {"forward", "70000"});
  EXPECT_EQ(wrong.wait(), 2);
}

TEST(VantelUSB, ForwardRelaysUntilInterruptedOrTerminated) {
  LoopbackServer phone(LoopbackServer::echo());
  FakeUsbmuxd daemon;
  daemon.setDevices({{3, "usb-phone", "USB"}, {5, "other", "Network"}, {7, "second", "Network"}});
  daemon.routePort(8100, phone.port());
  daemon.routePort(22, phone.port());
  const struct {
    std::vector<std::string> args;
    int signal;
    FakeUsbmuxd::ConnectRequest request;
  } cases[] = {
      {{"forward"}, SIGINT, {3, 8100}},
      {{"forward", "--udid", "other", "22"}, SIGTERM, {5, 22}},
  };
  for (const auto& c : cases) {
    Tool tool(daemon.socketPath(), c.args);
    const std::string address = tool.line();
    ASSERT_EQ(address.rfind("127.0.0.1:", 0), 0u) << address;
    const int port = std::stoi(address.substr(10));
    const int fd = TestSockets::connectLoopback(static_cast<std::uint16_t>(port));
    ASSERT_GE(fd, 0);
    TestSockets::sendAll(fd, "through the tool");
    ::shutdown(fd, SHUT_WR);
    EXPECT_EQ(TestSockets::readToEnd(fd), "through the tool");
    ::close(fd);
    EXPECT_EQ(daemon.connectRequests().back(), c.request);
    tool.signal(c.signal);
    EXPECT_EQ(tool.wait(), 0);
    EXPECT_EQ(tool.errors(), "");
  }
}

}  // namespace
}  // namespace vantel
