// Vantel in a Wayland session: weston nested in the tests' X server, the real executable on it
// with no X display in its environment.

#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include "app/app_settings.hpp"
#include "tests/ui/qt_wait.hpp"
#include "ui/keyboard_layout_reader.hpp"
#include "ui/settings_defaults.hpp"
#include "ui/wayland_keymap.hpp"
#include "tests/ui/weston_desktop.hpp"

namespace vantel {
namespace {

// Only stops a hung run; no case depends on it.
constexpr int runLimitMs = 120'000;

class WaylandSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QString whyNot;
    desktop_ = WestonDesktop::start(whyNot, QStringLiteral("de"), QStringLiteral("neo"));
    if (!desktop_) GTEST_SKIP() << whyNot.toStdString();
  }

  std::unique_ptr<QProcess> launch(const QStringList& arguments) {
    auto vantel = std::make_unique<QProcess>();
    QProcessEnvironment env = desktop_->clientEnvironment(home_.path());
    env.insert(QStringLiteral("VTL_LOG"), QStringLiteral("info"));
    vantel->setProcessEnvironment(env);
    vantel->setProcessChannelMode(QProcess::MergedChannels);
    vantel->start(QStringLiteral(VANTEL_EXECUTABLE), arguments);
    vantel->waitForStarted(runLimitMs);
    return vantel;
  }

  static bool says(QProcess& vantel, QByteArray& log, const char* line) {
    (void)QtWait::until(
        [&] {
          log += vantel.readAll();
          return log.contains(line) || vantel.state() == QProcess::NotRunning;
        },
        runLimitMs);
    log += vantel.readAll();
    return log.contains(line);
  }

  std::unique_ptr<WestonDesktop> desktop_;
  QTemporaryDir home_;
};

// The layout is the compositor's: weston was given German Neo through its X server, and
// nothing in Vantel's environment says so.
TEST_F(WaylandSessionTest, TheKeyboardLayoutIsTheCompositors) {
  const QByteArray savedDisplay = qgetenv("WAYLAND_DISPLAY");
  const QByteArray savedRuntime = qgetenv("XDG_RUNTIME_DIR");
  qputenv("WAYLAND_DISPLAY", WestonDesktop::socketName);
  qputenv("XDG_RUNTIME_DIR", QFile::encodeName(desktop_->runtimeFolder()));
  const auto keymap = WaylandKeymap::current();
  qputenv("WAYLAND_DISPLAY", savedDisplay);
  qputenv("XDG_RUNTIME_DIR", savedRuntime);
  ASSERT_TRUE(keymap.has_value());
  const auto layout = KeyboardLayoutReader::fromKeymap(*keymap);
  ASSERT_TRUE(layout.has_value()) << keymap->substr(0, 2000);
  EXPECT_EQ(layout->layout, "de");
  EXPECT_EQ(layout->variant, "neo");
}

// On Wayland natively, and its window drawn there.
TEST_F(WaylandSessionTest, RunsNativelyAndPicturesItsWindow) {
  const QString path = home_.filePath(QStringLiteral("window.png"));
  auto vantel = launch({QStringLiteral("--screenshot"), path});
  ASSERT_TRUE(vantel->waitForFinished(runLimitMs));
  const QByteArray log = vantel->readAll();
  EXPECT_EQ(vantel->exitCode(), 0) << log.toStdString();
  EXPECT_TRUE(log.contains("Window system: wayland")) << log.toStdString();
  const QImage picture(path);
  EXPECT_FALSE(picture.isNull());
  EXPECT_GT(picture.height(), picture.width());
}

// The window grows to the phone's shape once the virtual phone's first picture arrives, after
// weston placed it: it must still end inside the screen.
TEST_F(WaylandSessionTest, TheWindowGrowsWithinTheScreen) {
  auto vantel = launch({QStringLiteral("--simulate")});
  QByteArray log;
  ASSERT_TRUE(says(*vantel, log, "First picture of the phone")) << log.toStdString();
  const QRect output = desktop_->outputFrame();
  const QRect window = desktop_->settledWindowFrame(QStringLiteral("Vantel"));
  ASSERT_FALSE(output.isEmpty());
  ASSERT_FALSE(window.isEmpty());
  // Grown past the 900 points the window opens with.
  EXPECT_GT(window.height(), 900);
  EXPECT_TRUE(output.contains(window)) << "window " << window.x() << "," << window.y() << " " << window.width() << "x"
                                       << window.height() << " on " << output.width() << "x" << output.height();
  vantel->terminate();
  if (!vantel->waitForFinished(runLimitMs)) vantel->kill();
  vantel->waitForFinished();
}

// Drawn by the software renderer, the window is shared memory: Mesa's EGL (and LLVM with it)
// stays out of the process, and Qt's complaint about the missing GPU buffers stays out of the log.
TEST_F(WaylandSessionTest, TheSoftwareRendererLoadsNoEgl) {
  auto vantel = std::make_unique<QProcess>();
  QProcessEnvironment env = desktop_->clientEnvironment(home_.path());
  env.insert(QStringLiteral("VTL_LOG"), QStringLiteral("info"));
  env.insert(QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("software"));
  vantel->setProcessEnvironment(env);
  vantel->setProcessChannelMode(QProcess::MergedChannels);
  vantel->start(QStringLiteral(VANTEL_EXECUTABLE), QStringList{});
  QByteArray log;
  ASSERT_TRUE(says(*vantel, log, "This is the instance")) << log.toStdString();
  QFile maps(QStringLiteral("/proc/%1/maps").arg(vantel->processId()));
  ASSERT_TRUE(maps.open(QIODevice::ReadOnly));
  const QByteArray mapped = maps.readAll();
  EXPECT_TRUE(mapped.contains("libwayland-client")) << "not a Wayland client";
  EXPECT_FALSE(mapped.contains("libEGL_mesa"));
  log += vantel->readAll();
  EXPECT_FALSE(log.contains("client buffer integration")) << log.toStdString();
  vantel->terminate();
  if (!vantel->waitForFinished(runLimitMs)) vantel->kill();
  vantel->waitForFinished();
}

// Weston 10 has no shortcuts inhibitor: with the setting on, the pointer over the phone's
// screen says so in the log once, however often it comes back, and the window goes on.
TEST_F(WaylandSessionTest, ADesktopWithoutTheShortcutsInhibitorIsSaidOnce) {
  SettingsDefaults::open(home_.filePath(QStringLiteral("config/Vantel/Vantel.json")))
      ->set(SettingsKey::desktopShortcutsToPhone, true);
  auto vantel = std::make_unique<QProcess>();
  QProcessEnvironment env = desktop_->clientEnvironment(home_.path());
  env.insert(QStringLiteral("VTL_LOG"), QStringLiteral("debug"));
  // The demo phone takes keys as a controlled phone does.
  env.insert(QStringLiteral("VTL_DEMO"), QStringLiteral("portrait"));
  vantel->setProcessEnvironment(env);
  vantel->setProcessChannelMode(QProcess::MergedChannels);
  vantel->start(QStringLiteral(VANTEL_EXECUTABLE), QStringList{});
  QByteArray log;
  ASSERT_TRUE(says(*vantel, log, "This is the instance")) << log.toStdString();
  const QRect window = desktop_->settledWindowFrame(QStringLiteral("Vantel"));
  ASSERT_FALSE(window.isEmpty()) << (log + vantel->readAll()).toStdString();
  // The window's middle is the phone's screen; its corner is the desktop.
  desktop_->pointAt(window.center());
  ASSERT_TRUE(says(*vantel, log, "offers no way")) << log.toStdString();
  // Away and back until the window has seen the pointer come back.
  const QPoint away(window.left() / 2, window.center().y());
  EXPECT_TRUE(QtWait::until(
      [&] {
        desktop_->pointAt(away);
        desktop_->pointAt(window.center());
        log += vantel->readAll();
        return log.contains("No shortcuts inhibitor on this desktop");
      },
      runLimitMs))
      << log.toStdString();
  EXPECT_EQ(log.count("offers no way"), 1);
  EXPECT_EQ(vantel->state(), QProcess::Running);
  vantel->terminate();
  if (!vantel->waitForFinished(runLimitMs)) vantel->kill();
  vantel->waitForFinished();
}

// A second launch on the same desktop raises the first window over the local socket.
TEST_F(WaylandSessionTest, ASecondLaunchRaisesTheFirst) {
  auto first = launch({});
  QByteArray firstLog;
  ASSERT_TRUE(says(*first, firstLog, "This is the instance")) << firstLog.toStdString();
  EXPECT_TRUE(firstLog.contains("Window system: wayland")) << firstLog.toStdString();

  auto second = launch({});
  ASSERT_TRUE(second->waitForFinished(runLimitMs));
  const QByteArray secondLog = second->readAll();
  EXPECT_EQ(second->exitCode(), 0) << secondLog.toStdString();
  EXPECT_TRUE(secondLog.contains("déjà ouvert")) << secondLog.toStdString();
  EXPECT_TRUE(says(*first, firstLog, "raising it")) << firstLog.toStdString();
  first->terminate();
  if (!first->waitForFinished(runLimitMs)) first->kill();
  first->waitForFinished();
}

}  // namespace
}  // namespace vantel
