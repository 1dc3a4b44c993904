#include "ui/shell_application.hpp"

#include <QCommandLineParser>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QStandardPaths>

#include <cstdio>

#include "app/app_settings.hpp"
#include "capture/device_discovery.hpp"
#include "core/runtime/app_identity.hpp"
#include "ui/app_bridge.hpp"
#include "ui/capture_platforms.hpp"
#include "ui/demo_device.hpp"
#include "ui/device_bridge.hpp"
#include "ui/qt_main_executor.hpp"
#include "ui/settings_defaults.hpp"
#include "ui/symbols.hpp"
#include "ui/window_screenshot.hpp"

namespace vantel::ShellApplication {

namespace {

// Without a display server (a build machine, a test run as root) the window is drawn
// off screen, by the software renderer, so that --screenshot still works.
void chooseHeadlessPlatform() {
  const bool hasDisplay = !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
  if (!hasDisplay && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
}

void chooseRenderer() {
  const QString platform = QGuiApplication::platformName();
  const bool headless = platform == QLatin1String("offscreen") || platform == QLatin1String("minimal");
  if (headless && qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND")) {
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
  }
}

void fail(const QString& message) {
  std::fprintf(stderr, "vantel: %s\n", qPrintable(message));
}

}  // namespace

int run(int argc, char** argv) {
  chooseHeadlessPlatform();
  QGuiApplication application(argc, argv);
  QGuiApplication::setOrganizationName(QStringLiteral("Vantel"));
  QGuiApplication::setApplicationName(QStringLiteral("Vantel"));
  QGuiApplication::setDesktopFileName(QString::fromLatin1(AppIdentity::identifier));

  QCommandLineParser parser;
  parser.addHelpOption();
  const QCommandLineOption screenshotOption(QStringLiteral("screenshot"),
                                            QStringLiteral("Write a PNG picture of the window to <path> and quit."),
                                            QStringLiteral("path"));
  parser.addOption(screenshotOption);
  parser.process(application);
  const bool screenshot = parser.isSet(screenshotOption);

  chooseRenderer();
  Symbols::installIconTheme();

  // The main loop as the logic sees it; the application model will run on it.
  QtMainExecutor mainExecutor;
  const auto defaults = SettingsDefaults::openUserStore();
  const AppSettings settings(*defaults,
                             QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation).toStdString());
  AppBridge bridge(settings.forcesDarkAppearance(), /*animated=*/!screenshot);
  DeviceBridge device(
      mainExecutor, [&settings] { return settings.followRotation(); },
      [&defaults](bool follow) { defaults->set(SettingsKey::followRotation, follow); });
  if (const auto demo = settings.demo(); demo && *demo != "empty") {
    DemoDevice::show(device, *demo == "landscape", settings.controlMode() == ControlMode::bluetooth);
  }

  // Real capture devices; without GStreamer's V4L2 plugins the list simply stays empty.
  // Until the application model takes them over, the discovery only logs what it finds.
  std::shared_ptr<DeviceDiscovery> discovery;
  if (!settings.demo()) {
    discovery = DeviceDiscovery::create(CapturePlatforms::real(settings), mainExecutor);
    discovery->start();
  }

  QQmlApplicationEngine engine;
  engine.load(QUrl(QStringLiteral("qrc:/Vantel/Main.qml")));
  auto* window = engine.rootObjects().isEmpty() ? nullptr : qobject_cast<QQuickWindow*>(engine.rootObjects().first());
  if (window == nullptr) {
    fail(QStringLiteral("the main window could not be created"));
    return 1;
  }

  if (screenshot) {
    const QString path = parser.value(screenshotOption);
    WindowScreenshot::captureAfterFirstFrame(*window, path, [path](const QString& error) {
      if (!error.isEmpty()) fail(QStringLiteral("cannot write the screenshot %1: %2").arg(path, error));
      QCoreApplication::exit(error.isEmpty() ? 0 : 1);
    });
  }
  return QGuiApplication::exec();
}

}  // namespace vantel::ShellApplication
