#pragma once
// A real X desktop for the window tests: Xvfb on a free display with openbox as the window
// manager, xdotool as the user's hand, and the `vantel` executable started on it. Everything
// it starts it stops. `start` says why when a piece is missing, and the test skips.
// Suites that include this run in their own executable, one case at a time (tests/ui/CMakeLists.txt).
// Every wait is for something the server or the manager makes true, with a limit scaled for
// a busy machine (TestTime): a debug build of the application on two loaded cores takes
// tens of seconds to show its window.

#include <QDir>
#include <QFile>
#include <QImage>
#include <QStandardPaths>
#include <QProcess>
#include <QRect>
#include <QTemporaryDir>
#include <QTest>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <optional>

#include "tests/fixtures/eventually.hpp"
#include "tests/ui/qt_wait.hpp"

namespace vantel {

class XDesktop {
 public:
  static constexpr int screenWidth = 1920;
  static constexpr int screenHeight = 1080;

  ~XDesktop() {
    stop(application_);
    stop(manager_);
    stop(server_);
  }

  // Xvfb and openbox up and ready, or the reason in `whyNot`.
  static std::unique_ptr<XDesktop> start(QString& whyNot) {
    for (const char* tool : {"Xvfb", "openbox", "xdotool", "xwininfo"}) {
      if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) {
        whyNot = QStringLiteral("%1 is not installed").arg(QLatin1String(tool));
        return nullptr;
      }
    }
    auto desktop = std::unique_ptr<XDesktop>(new XDesktop);
    // Xvfb picks a free display itself and writes its number to a pipe: test processes run
    // side by side, and a number chosen here could be taken by another between the check
    // and the start.
    int numberPipe[2] = {-1, -1};
    if (::pipe(numberPipe) != 0) {
      whyNot = QStringLiteral("no pipe for Xvfb");
      return nullptr;
    }
    ::fcntl(numberPipe[0], F_SETFD, FD_CLOEXEC);
    auto server = std::make_unique<QProcess>();
    server->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    server->start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QString::number(numberPipe[1]),
                                           QStringLiteral("-screen"), QStringLiteral("0"),
                                           QStringLiteral("%1x%2x24").arg(screenWidth).arg(screenHeight),
                                           QStringLiteral("-nolisten"), QStringLiteral("tcp"), QStringLiteral("-noreset")});
    const bool started = server->waitForStarted(TestTime::scaledMilliseconds(5000));
    ::close(numberPipe[1]);
    QByteArray number;
    if (started) {
      pollfd ready{numberPipe[0], POLLIN, 0};
      char byte = 0;
      while (::poll(&ready, 1, TestTime::scaledMilliseconds(10000)) > 0 && ::read(numberPipe[0], &byte, 1) == 1 && byte != '\n') number += byte;
    }
    ::close(numberPipe[0]);
    if (number.isEmpty() || server->state() != QProcess::Running) {
      stop(server);
      whyNot = QStringLiteral("no X display could be started");
      return nullptr;
    }
    desktop->server_ = std::move(server);
    desktop->display_ = QStringLiteral(":") + QString::fromLatin1(number);
    desktop->manager_ = desktop->spawn(QStringLiteral("openbox"), {});
    // Ready once it publishes itself on the root window.
    const bool managed = QtWait::until(
        [&] {
          return desktop->run(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")})
              .contains(QLatin1String("window id"));
        },
      10000);
    if (!managed) {
      whyNot = QStringLiteral("openbox did not start");
      return nullptr;
    }
    return desktop;
  }

  QString display() const { return display_; }

  // Runs a tool on this display to its end, killed after `limit` ms (scaled); its standard output.
  QString run(const QString& program, const QStringList& arguments, int limit = 10000) const {
    QProcess process;
    process.setProcessEnvironment(environment());
    process.start(program, arguments);
    if (!process.waitForFinished(TestTime::scaledMilliseconds(limit))) {
      process.kill();
      process.waitForFinished();
    }
    return QString::fromUtf8(process.readAllStandardOutput());
  }
  QString xdotool(const QStringList& arguments) const { return run(QStringLiteral("xdotool"), arguments); }

  // Once openbox answers this, it has handled every input event sent before it.
  void barrier() {
    windowManagerBarrier([this](const QStringList& arguments) { return xdotool(arguments); }, desktops_);
  }

  // The same for any way of running xdotool on the display; `desktops` is the barrier's own
  // count, switched between 1 and 2 each time.
  static void windowManagerBarrier(const std::function<QString(const QStringList&)>& xdotool, int& desktops) {
    desktops = desktops == 1 ? 2 : 1;
    const QString count = QString::number(desktops);
    xdotool({QStringLiteral("set_num_desktops"), count});
    (void)QtWait::until([&] { return xdotool({QStringLiteral("get_num_desktops")}).trimmed() == count; },
                        5000);
  }

  // Starts `vantel` with `arguments` and `environment` in a fresh home; its main window.
  std::optional<QString> launch(const QStringList& arguments, const QProcessEnvironment& extra) {
    QProcessEnvironment env = environment();
    env.insert(QStringLiteral("HOME"), home_.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home_.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home_.path());
    for (const QString& key : extra.keys()) env.insert(key, extra.value(key));
    application_ = std::make_unique<QProcess>();
    application_->setProcessEnvironment(env);
    application_->setProcessChannelMode(QProcess::MergedChannels);
    application_->start(QStringLiteral(VANTEL_EXECUTABLE), arguments);
    if (!application_->waitForStarted(TestTime::scaledMilliseconds(5000))) return std::nullopt;
    const QString pid = QString::number(application_->processId());
    // xdotool waits for the window to be mapped itself.
    const QString window = run(QStringLiteral("xdotool"),
                               {QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--onlyvisible"),
                                QStringLiteral("--pid"), pid, QStringLiteral("--name"), QStringLiteral("^Vantel$")},
                               90000)
                               .section(QLatin1Char('\n'), 0, 0)
                               .trimmed();
    if (window.isEmpty()) return std::nullopt;
    return window;
  }
  QProcess* application() { return application_.get(); }

  // Another visible window of the application, by its title (a regular expression), once mapped.
  QString window(const QString& title) const {
    if (!application_) return {};
    return run(QStringLiteral("xdotool"),
               {QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--onlyvisible"), QStringLiteral("--all"),
                QStringLiteral("--pid"), QString::number(application_->processId()), QStringLiteral("--name"), title},
               90000)
        .section(QLatin1Char('\n'), 0, 0)
        .trimmed();
  }

  // What `window` shows on the screen now, as the X server has it; null when it cannot be read.
  QImage picture(const QString& window) const {
    const QSize size = geometry(window).size();
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("window.rgb"));
    run(QStringLiteral("gst-launch-1.0"),
        {QStringLiteral("-q"), QStringLiteral("ximagesrc"), QStringLiteral("display-name=") + display_,
         QStringLiteral("xid=") + window, QStringLiteral("num-buffers=1"), QStringLiteral("!"), QStringLiteral("videoconvert"),
         QStringLiteral("!"), QStringLiteral("video/x-raw,format=RGB"), QStringLiteral("!"), QStringLiteral("filesink"),
         QStringLiteral("location=") + path});
    QFile file(path);
    if (size.isEmpty() || !file.open(QIODevice::ReadOnly)) return {};
    const QByteArray bytes = file.readAll();
    // GStreamer pads each row of RGB to four bytes.
    const int stride = (size.width() * 3 + 3) & ~3;
    if (bytes.size() != qsizetype(stride) * size.height()) return {};
    return QImage(reinterpret_cast<const uchar*>(bytes.constData()), size.width(), size.height(), stride,
                  QImage::Format_RGB888)
        .copy();
  }

  QRect geometry(const QString& window) const {
    const QString shell = xdotool({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), window});
    QRect rect;
    for (const QString& line : shell.split(QLatin1Char('\n'))) {
      const QString value = line.section(QLatin1Char('='), 1);
      if (line.startsWith(QLatin1String("X="))) rect.moveLeft(value.toInt());
      if (line.startsWith(QLatin1String("Y="))) rect.moveTop(value.toInt());
      if (line.startsWith(QLatin1String("WIDTH="))) rect.setWidth(value.toInt());
      if (line.startsWith(QLatin1String("HEIGHT="))) rect.setHeight(value.toInt());
    }
    return rect;
  }

  // The window's geometry once it has kept still over three barriers.
  QRect settledGeometry(const QString& window) {
    QRect now = geometry(window);
    int still = 0;
    (void)QtWait::until(
        [&] {
          barrier();
          const QRect before = std::exchange(now, geometry(window));
          still = before == now ? still + 1 : 0;
          return still == 3;
        },
      10000);
    return now;
  }

 private:
  XDesktop() = default;

  QProcessEnvironment environment() const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display_);
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    // This suite's own process draws off screen; what it starts uses the display.
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    return env;
  }

  std::unique_ptr<QProcess> spawn(const QString& program, const QStringList& arguments) const {
    auto process = std::make_unique<QProcess>();
    process->setProcessEnvironment(environment());
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->setStandardOutputFile(QProcess::nullDevice());
    process->start(program, arguments);
    process->waitForStarted(TestTime::scaledMilliseconds(5000));
    return process;
  }

  static void stop(std::unique_ptr<QProcess>& process) {
    if (!process) return;
    if (process->state() != QProcess::NotRunning) {
      process->terminate();
      if (!process->waitForFinished(TestTime::scaledMilliseconds(3000))) {
        process->kill();
        process->waitForFinished(TestTime::scaledMilliseconds(3000));
      }
    }
    process.reset();
  }

  QTemporaryDir home_;
  QString display_;
  int desktops_ = 1;
  std::unique_ptr<QProcess> server_;
  std::unique_ptr<QProcess> manager_;
  std::unique_ptr<QProcess> application_;
};

}  // namespace vantel
