// One Vantel per user, end to end: the real executable started twice, headless, in a runtime
// folder of the test's own.

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

#include <memory>
#include <utility>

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

  // The instance answers once its window exists and its socket is open; the socket's inode
  // tells one instance's socket from the next one's.
  ino_t socketInode() const {
    struct stat status {};
    const QByteArray path = QFile::encodeName(runtime_.filePath(QStringLiteral("app.vantel.Vantel.socket")));
    return ::stat(path.constData(), &status) == 0 ? status.st_ino : 0;
  }
  bool listening() const { return socketInode() != 0; }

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
  ASSERT_TRUE(QTest::qWaitFor([&] { return listening(); }, startLimitMs));

  const auto [code, output] = runSecond();
  EXPECT_EQ(code, 0) << output.toStdString();
  EXPECT_TRUE(output.contains(QStringLiteral("Vantel est déjà ouvert : sa fenêtre a été mise au premier plan."))) << output.toStdString();
  QByteArray firstLog;
  EXPECT_TRUE(QTest::qWaitFor(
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
  ASSERT_TRUE(QTest::qWaitFor([&] { return listening(); }, startLimitMs));
  crashed->kill();
  crashed->waitForFinished();
  ASSERT_TRUE(listening());

  const ino_t stale = socketInode();

  auto next = launch();
  ASSERT_TRUE(QTest::qWaitFor([&] { return next->state() != QProcess::Running || socketInode() != stale; }, startLimitMs))
      << next->readAllStandardOutput().toStdString();
  ASSERT_EQ(next->state(), QProcess::Running) << next->readAllStandardOutput().toStdString();
  const auto [code, output] = runSecond();
  EXPECT_EQ(code, 0) << output.toStdString();
  EXPECT_TRUE(output.contains(QStringLiteral("déjà ouvert"))) << output.toStdString();
  stop(*next);
}

// Pictures and the virtual phone run beside the instance, neither blocked nor blocking.
TEST_F(SingleInstanceTest, ScreenshotsAndVersionRunBesideTheInstance) {
  auto first = launch();
  ASSERT_TRUE(QTest::qWaitFor([&] { return listening(); }, startLimitMs));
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
