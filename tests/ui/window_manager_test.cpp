// The application's window under a real window manager (openbox on Xvfb), driven by xdotool
// as a user's mouse: moves and resizes end with the button, the device window opens centred
// and keeps the phone's shape, the window is opaque where nothing composites, and SIGTERM
// quits cleanly. Skipped when Xvfb, openbox or xdotool cannot run here.

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QRect>
#include <QStandardPaths>
#include <QColor>
#include <algorithm>
#include <cmath>

#include "app/window_controller.hpp"
#include "tests/ui/qt_wait.hpp"
#include "tests/ui/x_desktop.hpp"

namespace vantel {
namespace {

QString number(int value) { return QString::number(value); }

class WindowManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QString whyNot;
    desktop_ = XDesktop::start(whyNot);
    if (!desktop_) GTEST_SKIP() << whyNot.toStdString();
  }

  // The portrait demo phone, settled after its first sizing.
  void openDemo() {
    QProcessEnvironment env;
    env.insert(QStringLiteral("VTL_DEMO"), QStringLiteral("portrait"));
    env.insert(QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("software"));
    const auto window = desktop_->launch({}, env);
    ASSERT_TRUE(window.has_value()) << desktop_->application()->readAll().toStdString();
    window_ = *window;
    // The window opens at the empty state's size, then takes the phone's.
    ASSERT_TRUE(QtWait::until([&] { return desktop_->geometry(window_).size() != QSize(430, 900); },
                              10000));
    frame_ = desktop_->settledGeometry(window_);
    ASSERT_TRUE(frame_.isValid());
  }

  // Press at `from`, move by `by` in a few paced steps, release. The application asks the
  // manager to take over at the press, and the manager follows the pointer from wherever it is
  // when that request arrives: on a busy machine, well after the press. So the pointer
  // stays within a pixel of `from` until the window answers to it.
  void drag(QPoint from, QPoint by) {
    const QRect before = desktop_->geometry(window_);
    desktop_->xdotool({QStringLiteral("mousemove"), number(from.x()), number(from.y()), QStringLiteral("mousedown"),
                       QStringLiteral("1")});
    int nudge = 0;
    EXPECT_TRUE(QtWait::until(
        [&] {
          nudge = 1 - nudge;
          desktop_->xdotool({QStringLiteral("mousemove"), number(from.x() + nudge), number(from.y() + nudge)});
          desktop_->barrier();
          return desktop_->geometry(window_) != before;
        },
      20000))
        << "the window manager never took the press over";
    QStringList steps;
    for (const double part : {0.1, 0.4, 0.7, 1.0}) {
      steps << QStringLiteral("mousemove") << number(from.x() + qRound(by.x() * part))
            << number(from.y() + qRound(by.y() * part)) << QStringLiteral("sleep") << QStringLiteral("0.05");
    }
    steps << QStringLiteral("mouseup") << QStringLiteral("1");
    desktop_->xdotool(steps);
    desktop_->barrier();
  }

  // Moves the pointer away with no button down; the window must not follow it.
  void wander(QPoint to) {
    desktop_->xdotool({QStringLiteral("mousemove"), number(to.x()), number(to.y())});
    desktop_->xdotool({QStringLiteral("mousemove"), number(to.x() + 50), number(to.y() + 30)});
    desktop_->barrier();
  }

  std::unique_ptr<XDesktop> desktop_;
  QString window_;
  QRect frame_;
};

TEST_F(WindowManagerTest, MovingByTheStripEndsWithTheButton) {
  openDemo();
  // The strip's free part, right of the device name.
  const QPoint grip(frame_.x() + frame_.width() * 3 / 5, frame_.y() + 20);
  drag(grip, {90, 60});
  // The manager keeps the window above the screen's bottom.
  const QRect moved = desktop_->settledGeometry(window_);
  const QPoint by = moved.topLeft() - frame_.topLeft();
  // The manager took over at the press point or a pixel from it (drag).
  EXPECT_TRUE(by.x() >= 89 && by.x() <= 90 && by.y() > 0 && by.y() <= 60) << by.x() << "," << by.y();
  EXPECT_EQ(moved.size(), frame_.size());

  wander({grip.x() + 400, grip.y() + 300});
  EXPECT_EQ(desktop_->settledGeometry(window_), moved);
}

TEST_F(WindowManagerTest, DeviceWindowOpensCentredInTheScreen) {
  openDemo();
  EXPECT_NEAR(frame_.center().x(), XDesktop::screenWidth / 2, 1) << frame_.x() << "," << frame_.y();
  EXPECT_NEAR(frame_.center().y(), XDesktop::screenHeight / 2, 1) << frame_.x() << "," << frame_.y();
}

TEST_F(WindowManagerTest, ResizingFromAnEdgeEndsWithTheButtonInThePhonesShape) {
  openDemo();
  auto shaped = [](QRect frame) {
    const CGSize size{double(frame.width()), double(frame.height())};
    const CGSize screen = WindowController::screenArea(size, WindowController::placeholderVideoSize);
    return std::abs(screen.width + WindowController::chrome.width - size.width) <= 1 &&
           std::abs(screen.height + WindowController::chrome.height - size.height) <= 1;
  };
  // Widened, the screen image cannot grow (the height holds it); narrowed, the height follows.
  // Either way one correction once the drag has ended gives the window the phone's shape
  // again, with no band beside the screen, inside the screen.
  const struct {
    int by;
    bool narrower;
  } drags[] = {{160, false}, {-120, true}};
  for (const auto& d : drags) {
    SCOPED_TRACE(d.by);
    const QRect before = desktop_->settledGeometry(window_);
    const QPoint edge(before.right() - 1, before.center().y());
    drag(edge, {d.by, 0});
    QRect resized;
    EXPECT_TRUE(QtWait::until(
        [&] {
          resized = desktop_->geometry(window_);
          return shaped(resized) && (resized.width() < before.width()) == d.narrower;
        },
      5000))
        << resized.width() << "x" << resized.height();
    resized = desktop_->settledGeometry(window_);
    EXPECT_TRUE(shaped(resized)) << resized.width() << "x" << resized.height();
    EXPECT_TRUE(QRect(0, 0, XDesktop::screenWidth, XDesktop::screenHeight).contains(resized));

    wander({edge.x() + 300, edge.y() + 100});
    EXPECT_EQ(desktop_->settledGeometry(window_), resized);
  }
}

TEST_F(WindowManagerTest, WithoutCompositingTheWindowIsOpaque) {
  openDemo();
  // A 32-bit visual is only see-through where a compositor blends it; here it would be black.
  const QString info = desktop_->run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), window_});
  EXPECT_TRUE(info.contains(QLatin1String("Depth: 24"))) << info.toStdString();
}

TEST_F(WindowManagerTest, TerminationQuitsCleanlyAndQuickly) {
  openDemo();
  QProcess* application = desktop_->application();
  QElapsedTimer clock;
  clock.start();
  application->terminate();
  ASSERT_TRUE(application->waitForFinished(TestTime::scaledMilliseconds(5000)));
  const qint64 elapsed = clock.elapsed();
  // Quit through the event loop, not killed: the session ended before the process did.
  EXPECT_EQ(application->exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(application->exitCode(), 0);
  EXPECT_TRUE(application->readAll().contains("Quit signal 15"));
  RecordProperty("quit_ms", static_cast<int>(elapsed));
}

// Pairing makes the sheet's content taller (the ready text takes two lines): the sheet grows
// with it under the manager, its button row shown whole, at its fixed width. The manager held
// the sheet to the size limits it had heard before, and « Terminé » was cut off.
TEST_F(WindowManagerTest, PairingSheetGrowsWithItsContentAsThePhonePairs) {
  if (QStandardPaths::findExecutable(QStringLiteral("gst-launch-1.0")).isEmpty()) GTEST_SKIP() << "gst-launch-1.0 is not installed";
  QProcessEnvironment env;
  env.insert(QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("software"));
  const auto main = desktop_->launch({QStringLiteral("--simulate"), QStringLiteral("--show"), QStringLiteral("pairing")}, env);
  ASSERT_TRUE(main.has_value()) << desktop_->application()->readAll().toStdString();
  const QString sheet = desktop_->window(QStringLiteral("^Associer l'iPhone$"));
  ASSERT_FALSE(sheet.isEmpty());
  // The virtual phone connects as soon as the sheet opens the pairing window.
  QByteArray log;
  ASSERT_TRUE(QtWait::until(
      [&] {
        log += desktop_->application()->readAll();
        return log.contains("Control: ready");
      },
    60000))
      << log.toStdString();
  const QRect settled = desktop_->settledGeometry(sheet);
  EXPECT_EQ(settled.width(), 500);
  // The prominent « Terminé » shows in the sheet's bottom band, above its 20-point margin.
  const QImage shown = desktop_->picture(sheet);
  ASSERT_EQ(shown.size(), settled.size());
  int blue = 0;
  for (int y = std::max(0, shown.height() - 80); y < shown.height(); ++y) {
    for (int x = 0; x < shown.width(); ++x) {
      const QColor pixel = shown.pixelColor(x, y);
      if (pixel.blue() > 200 && pixel.red() < 60 && pixel.green() > 90 && pixel.green() < 160) ++blue;
    }
  }
  EXPECT_GT(blue, 1000) << "no button in the sheet's last 80 rows of " << settled.height();
}

}  // namespace
}  // namespace vantel
