#pragma once
// A Wayland desktop for the window tests: weston 10 with its pixman renderer, nested as a
// window of the X desktop the other window tests use (Debian's headless weston gives Qt 6.4
// no seat, the nested one has the X server's keyboard and pointer). Its keymap is the X
// server's. Where it put a window, which a Wayland client cannot know, its scene graph says
// (weston --debug, read with weston-debug). Everything it starts it stops; `start` says why when a piece is missing.

#include <QLocalSocket>
#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <utility>

#include "tests/ui/qt_wait.hpp"
#include "tests/ui/x_desktop.hpp"

namespace vantel {

class WestonDesktop {
 public:
  static constexpr const char* socketName = "wayland-vantel-test";

  ~WestonDesktop() {
    if (compositor_ && compositor_->state() != QProcess::NotRunning) {
      compositor_->terminate();
      if (!compositor_->waitForFinished(5000)) compositor_->kill();
      compositor_->waitForFinished();
    }
  }

  // `xkbLayout` and `xkbVariant`: the keyboard the compositor is given.
  static std::unique_ptr<WestonDesktop> start(QString& whyNot, const QString& xkbLayout = QStringLiteral("us"),
                                              const QString& xkbVariant = {}) {
    if (QStandardPaths::findExecutable(QStringLiteral("weston")).isEmpty() ||
        QStandardPaths::findExecutable(QStringLiteral("setxkbmap")).isEmpty()) {
      whyNot = QStringLiteral("weston or setxkbmap is not installed");
      return nullptr;
    }
    auto desktop = std::unique_ptr<WestonDesktop>(new WestonDesktop);
    desktop->x_ = XDesktop::start(whyNot);
    if (!desktop->x_) return nullptr;
    desktop->x_->run(QStringLiteral("setxkbmap"), {QStringLiteral("-layout"), xkbLayout, QStringLiteral("-variant"), xkbVariant});
    desktop->compositor_ = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), desktop->x_->display());
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), desktop->runtime_.path());
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    desktop->compositor_->setProcessEnvironment(env);
    desktop->compositor_->setProcessChannelMode(QProcess::MergedChannels);
    desktop->compositor_->start(
        QStringLiteral("weston"),
        {QStringLiteral("--backend=x11-backend.so"), QStringLiteral("--debug"), QStringLiteral("--use-pixman"), QStringLiteral("--idle-time=0"),
         QStringLiteral("--socket=%1").arg(QLatin1String(socketName)),
         QStringLiteral("--width=%1").arg(XDesktop::screenWidth), QStringLiteral("--height=%1").arg(XDesktop::screenHeight)});
    // Ready once its socket takes connections.
    const bool ready = QtWait::until(
        [&] {
          if (desktop->compositor_->state() == QProcess::NotRunning) return true;
          QLocalSocket probe;
          probe.connectToServer(desktop->runtime_.filePath(QLatin1String(socketName)));
          return probe.waitForConnected(200);
        },
        30000);
    if (!ready || desktop->compositor_->state() == QProcess::NotRunning) {
      whyNot = QStringLiteral("weston did not start: ") + QString::fromUtf8(desktop->compositor_->readAll());
      return nullptr;
    }
    return desktop;
  }

  QString runtimeFolder() const { return runtime_.path(); }

  // Moves the pointer to `point` of weston's output, through the X server weston is a window of.
  void pointAt(QPoint point) const {
    const QString output = x_->xdotool({QStringLiteral("search"), QStringLiteral("--name"), QStringLiteral("Weston")})
                               .section(QLatin1Char('\n'), 0, 0)
                               .trimmed();
    x_->xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), output, QString::number(point.x()),
                 QString::number(point.y())});
  }

  // Where weston shows the top-level window titled `title`, and its output's background: the
  // output's whole area. Empty when there is none.
  QRect windowFrame(const QString& title) const { return frameAfter(QStringLiteral("top-level window '%1'").arg(title)); }
  QRect outputFrame() const { return frameAfter(QStringLiteral("background for output")); }

  // The frame once it has kept still over three readings, a fresh scene graph each.
  QRect settledWindowFrame(const QString& title) const {
    QRect now = windowFrame(title);
    int still = 0;
    (void)QtWait::until(
        [&] {
          const QRect before = std::exchange(now, windowFrame(title));
          still = before == now && !now.isEmpty() ? still + 1 : 0;
          return still == 3;
        },
        30000);
    return now;
  }

  // The environment of a client of this compositor, and of nothing else: no X display.
  QProcessEnvironment clientEnvironment(const QString& home) const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    env.insert(QStringLiteral("WAYLAND_DISPLAY"), QLatin1String(socketName));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime_.path());
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/cache"));
    return env;
  }

 private:
  WestonDesktop() = default;

  // "View 0 (... <what> ...):" then "position: (x1, y1) -> (x2, y2)".
  QRect frameAfter(const QString& what) const {
    QProcess debug;
    debug.setProcessEnvironment(clientEnvironment(runtime_.path()));
    debug.start(QStringLiteral("weston-debug"), {QStringLiteral("scene-graph")});
    if (!debug.waitForFinished(10000)) {
      debug.kill();
      debug.waitForFinished();
    }
    const QStringList lines = QString::fromUtf8(debug.readAllStandardOutput()).split(QLatin1Char('\n'));
    static const QRegularExpression position(QStringLiteral(R"(position: \((-?\d+), (-?\d+)\) -> \((-?\d+), (-?\d+)\))"));
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
      if (!lines[i].contains(what)) continue;
      const auto match = position.match(lines[i + 1]);
      if (!match.hasMatch()) continue;
      return QRect(QPoint(match.captured(1).toInt(), match.captured(2).toInt()),
                   QPoint(match.captured(3).toInt() - 1, match.captured(4).toInt() - 1));
    }
    return {};
  }

  std::unique_ptr<XDesktop> x_;
  QTemporaryDir runtime_;
  std::unique_ptr<QProcess> compositor_;
};

}  // namespace vantel
