// One Vantel per user, end to end: the real executable started twice, headless, in a runtime
// folder of the test's own.

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <utility>

#include "tests/ui/qt_wait.hpp"

namespace vantel {
namespace {

// Generous: a loaded machine starts Qt slowly. These only stop a hung run; no case depends on them.
constexpr int startLimitMs = 120'000;

class SingleInstanceTest : public ::testing::Test {
 protected:
  std::unique_ptr<QProcess> launch(const QStringList& arguments = {}) {
    auto vantel = std::make_unique<QProcess>();
    QProcessEnvironment variables = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "VTL_DEMO"}) variables.remove(QString::fromLatin1(name));
    variables.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    variables.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime_.path());
    variables.insert(QStringLiteral("HOME"), runtime_.path());
    variables.insert(QStringLiteral("XDG_CONFIG_HOME"), runtime_.filePath(QStringLiteral("config")));
    variables.insert(QStringLiteral("XDG_DATA_HOME"), runtime_.filePath(QStringLiteral("data")));
    // No session bus or system bus of the machine's: the guarantee must not need one.
    variables.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent"));
    variables.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent"));
    vantel->setProcessEnvironment(variables);
    vantel->start(QStringLiteral(VANTEL_EXECUTABLE), arguments);
    vantel->waitForStarted(startLimitMs);
    return vantel;
  }

  // The socket a crashed instance leaves behind, or the one of the instance running.
  bool socketExists() const { return QFileInfo::exists(runtime_.filePath(QStringLiteral("app.vantel.Vantel.socket"))); }

  // Waits until `vantel` says it answers later launches (or has ended).
  static bool answers(QProcess& vantel) {
    QByteArray log;
    (void)QtWait::until(
        [&] {
          log += vantel.readAllStandardError();
          return log.contains("This is the instance") || vantel.state() != QProcess::Running;
        },
        startLimitMs);
    return log.contains("This is the instance") && vantel.state() == QProcess::Running;
  }

  // Runs a later launch to its end: its exit code and what it printed.
  std::pair<int, QString> runSecond(const QStringList& arguments = {}) {
    auto second = launch(arguments);
    if (!second->waitForFinished(startLimitMs)) return {-1, {}};
    return {second->exitStatus() == QProcess::NormalExit ? second->exitCode() : -1,
            QString::fromUtf8(second->readAllStandardOutput() + second->readAllStandardError())};
  }

  static void stop(QProcess& process) {
    process.terminate();
    if (!process.waitForFinished(startLimitMs)) process.kill();
    process.waitForFinished();
  }

  QTemporaryDir runtime_;
};

TEST_F(SingleInstanceTest, SecondLaunchRaisesTheFirstAndExits) {
  auto first = launch();
  ASSERT_TRUE(answers(*first));

  const auto [code, output] = runSecond();
  EXPECT_EQ(code, 0) << output.toStdString();
  EXPECT_TRUE(output.contains(QStringLiteral("Vantel est déjà ouvert : sa fenêtre a été mise au premier plan."))) << output.toStdString();
  QByteArray firstLog;
  EXPECT_TRUE(QtWait::until(
      [&] {
        firstLog += first->readAllStandardError();
        return firstLog.contains("Another launch asked for the window: raising it");
      },
      startLimitMs))
      << firstLog.toStdString();
  EXPECT_EQ(first->state(), QProcess::Running);
  stop(*first);
}

// A crash leaves the socket file behind; the lock dies with the process, so the next launch is
// the instance and answers on a socket of its own.
TEST_F(SingleInstanceTest, AnInstanceThatCrashedLeavesNothingInTheWay) {
  auto crashed = launch();
  ASSERT_TRUE(answers(*crashed));
  crashed->kill();
  crashed->waitForFinished();
  ASSERT_TRUE(socketExists());

  auto next = launch();
  ASSERT_TRUE(answers(*next)) << next->readAllStandardOutput().toStdString();
  const auto [code, output] = runSecond();
  EXPECT_EQ(code, 0) << output.toStdString();
  EXPECT_TRUE(output.contains(QStringLiteral("déjà ouvert"))) << output.toStdString();
  stop(*next);
}

// Pictures and the virtual phone run beside the instance, neither blocked nor blocking.
TEST_F(SingleInstanceTest, ScreenshotsAndVersionRunBesideTheInstance) {
  auto first = launch();
  ASSERT_TRUE(answers(*first));
  const QString picture = runtime_.filePath(QStringLiteral("window.png"));
  const struct {
    QStringList arguments;
    QString says;
  } cases[] = {
      {{QStringLiteral("--version")}, QStringLiteral("Vantel 0.")},
      {{QStringLiteral("--screenshot"), picture}, QString()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments.join(' ').toStdString());
    const auto [code, output] = runSecond(c.arguments);
    EXPECT_EQ(code, 0) << output.toStdString();
    EXPECT_FALSE(output.contains(QStringLiteral("déjà ouvert"))) << output.toStdString();
    if (!c.says.isEmpty()) {
      EXPECT_TRUE(output.contains(c.says)) << output.toStdString();
    }
  }
  EXPECT_TRUE(QFileInfo(picture).size() > 0);
  stop(*first);
}

}  // namespace
}  // namespace vantel
