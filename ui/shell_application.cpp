#include "ui/shell_application.hpp"

#include <QCommandLineParser>
#include <QDir>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QStandardPaths>

#include <cstdio>

#include "app/app_model.hpp"
#include "app/app_settings.hpp"
#include "core/runtime/app_identity.hpp"
#include "core/runtime/log.hpp"
#include "sim/simulated_start.hpp"
#include "ui/app_bridge.hpp"
#include "ui/bluetooth_radios.hpp"
#include "ui/capture_platforms.hpp"
#include "ui/desktop_integration.hpp"
#include "ui/device_bridge.hpp"
#include "ui/session_feed.hpp"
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

std::string picturesFolder() {
  const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
  return (pictures.isEmpty() ? QDir::homePath() + QStringLiteral("/Pictures") : pictures).toStdString();
}

// Until the device window shows them, the session's states go to the log.
std::vector<Subscription> logSession(AppModel& model, Executor& main) {
  std::vector<Subscription> subscriptions;
  auto current = std::make_shared<std::vector<Subscription>>();
  subscriptions.push_back(model.session().subscribe(main, [current, &main](const std::shared_ptr<DeviceSession>& session) {
    current->clear();
    if (!session) return;
    Log::app().notice("Session for {} ({})", session->name(), session->deviceID());
    current->push_back(session->control().subscribe(main, [](const ControlState& state) {
      Log::app().notice("Control: {}", state.kind() == ControlState::Case::ready ? "ready" : state.message());
    }));
    current->push_back(session->video().subscribe(main, [](const VideoState& state) {
      if (state.kind() == VideoState::Case::failed) Log::app().notice("Video: {}", state.message());
    }));
  }));
  subscriptions.emplace_back([current] { current->clear(); });
  return subscriptions;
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
  const std::string dataDirectory = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation).toStdString();
  const AppSettings settings(*defaults, dataDirectory);
  AppBridge bridge(settings.forcesDarkAppearance(), /*animated=*/!screenshot);
  DeviceBridge device(
      mainExecutor, [&settings] { return settings.followRotation(); },
      [&defaults](bool follow) { defaults->set(SettingsKey::followRotation, follow); });

  // Real capture devices and radio, or with `--simulate` the virtual iPhone's world, where the
  // phone is found as a real one would be (its usbmux socket comes through the environment).
  AppModel::Platform platform{.capture = nullptr,
                              .radio = nullptr,
                              .main = mainExecutor,
                              .defaults = *defaults,
                              .dataDirectory = dataDirectory,
                              .picturesDirectory = picturesFolder(),
                              .revealFile = DesktopIntegration::revealFile,
                              .demoImage = DesktopIntegration::demoImage};
  auto* simulation = SimulatedStart::active();
  const BluetoothRadios::Radio radio = simulation != nullptr
                                           ? BluetoothRadios::simulated(simulation->world().radio()->managerFactory())
                                           : BluetoothRadios::real();
  if (simulation != nullptr) {
    platform.capture = simulation->world().sharedCapturePlatform();
    platform.wdaBuildTool = simulation->world().buildToolPath();
  } else {
    platform.capture = CapturePlatforms::real(settings);
  }
  platform.radio = radio.makeManager;
  platform.hostName = radio.hostName;
  const auto model = AppModel::create(std::move(platform));
  const auto sessionLog = logSession(*model, mainExecutor);
  const SessionFeed feed(model, device, mainExecutor);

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
