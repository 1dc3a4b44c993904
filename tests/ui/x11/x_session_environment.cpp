// One Qt application on a real X desktop for the whole suite: Xvfb on a free display with
// openbox as the window manager, started before the application (Qt connects to its display
// as it is made) and stopped after it. Without Xvfb or openbox every case skips.

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QQuickWindow>
#include <QtQml/qqmlextensionplugin.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "tests/fixtures/eventually.hpp"
#include "tests/ui/x11/x_session.hpp"
#include "ui/symbols.hpp"

extern char** environ;

Q_IMPORT_QML_PLUGIN(VantelPlugin)

namespace vantel {

namespace {

pid_t spawn(const std::vector<std::string>& arguments, const posix_spawn_file_actions_t* actions = nullptr) {
  std::vector<char*> argv;
  for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (::posix_spawnp(&pid, argv[0], actions, nullptr, argv.data(), environ) != 0) return -1;
  return pid;
}

void stop(pid_t& pid) {
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  int status = 0;
  ::waitpid(pid, &status, 0);
  pid = -1;
}

// Whether the window manager has published itself on the root window.
bool managed(const std::string& display) {
  xcb_connection_t* connection = xcb_connect(display.c_str(), nullptr);
  bool found = false;
  if (xcb_connection_has_error(connection) == 0) {
    const auto atomCookie = xcb_intern_atom(connection, 1, 24, "_NET_SUPPORTING_WM_CHECK");
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(connection, atomCookie, nullptr);
    if (atom != nullptr && atom->atom != XCB_ATOM_NONE) {
      const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
      xcb_get_property_reply_t* property = xcb_get_property_reply(
          connection, xcb_get_property(connection, 0, root, atom->atom, XCB_ATOM_WINDOW, 0, 1), nullptr);
      found = property != nullptr && xcb_get_property_value_length(property) == 4;
      std::free(property);
    }
    std::free(atom);
  }
  xcb_disconnect(connection);
  return found;
}

class XSessionEnvironment final : public ::testing::Environment {
 public:
  void SetUp() override {
    int numberPipe[2] = {-1, -1};
    if (::pipe(numberPipe) != 0) GTEST_SKIP() << "no pipe for Xvfb";
    ::fcntl(numberPipe[0], F_SETFD, FD_CLOEXEC);
    // Xvfb picks a free display itself and says which: suites run side by side.
    server_ = spawn({"Xvfb", "-displayfd", std::to_string(numberPipe[1]), "-screen", "0", "1920x1080x24", "-nolisten",
                     "tcp", "-noreset"});
    ::close(numberPipe[1]);
    std::string number;
    pollfd ready{numberPipe[0], POLLIN, 0};
    char byte = 0;
    while (server_ > 0 && ::poll(&ready, 1, TestTime::scaledMilliseconds(10000)) > 0 &&
           ::read(numberPipe[0], &byte, 1) == 1 && byte != '\n') {
      number += byte;
    }
    ::close(numberPipe[0]);
    if (number.empty()) GTEST_SKIP() << "Xvfb could not start";
    XSession::display = ":" + number;
    ::setenv("DISPLAY", XSession::display.c_str(), 1);
    ::unsetenv("WAYLAND_DISPLAY");
    manager_ = spawn({"openbox"});
    if (manager_ <= 0 || !eventually([] { return managed(XSession::display); }, std::chrono::seconds(10))) {
      GTEST_SKIP() << "openbox could not start";
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    application_ = std::make_unique<QGuiApplication>(argc_, argv_);
    Symbols::installIconTheme();
  }

  void TearDown() override {
    application_.reset();
    stop(manager_);
    stop(server_);
  }

 private:
  pid_t server_ = -1;
  pid_t manager_ = -1;
  int argc_ = 1;
  char name_[13] = "ui_x11_tests";
  char* argv_[2] = {name_, nullptr};
  std::unique_ptr<QGuiApplication> application_;
};

[[maybe_unused]] const auto* const environment = ::testing::AddGlobalTestEnvironment(new XSessionEnvironment);

}  // namespace

std::string XSession::display;

}  // namespace vantel
