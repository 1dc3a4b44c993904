#include "ui/shell_application.hpp"

#include <QCommandLineParser>
#include <QGuiApplication>
#include <QIcon>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QStandardPaths>

#include <cstdio>

#include "app/app_settings.hpp"
#include "app/bluetooth_control.hpp"
#include "app/host_name.hpp"
#include "bluetooth/unsupported_radio.hpp"
#include "capture/device_discovery.hpp"
#include "core/runtime/app_identity.hpp"
#include "sim/simulated_start.hpp"
#include "ui/app_bridge.hpp"
#include "ui/bluetooth_bridge.hpp"
#include "ui/bluetooth_radios.hpp"
#include "ui/capture_platforms.hpp"
#include "ui/interface_font.hpp"
#include "ui/qt_main_executor.hpp"
#include "ui/settings_bridge.hpp"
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

// `--show`: which secondary window to open at start (and to picture with --screenshot).
bool showAtStart(AppBridge& bridge, const QString& what) {
  static const QStringList settingsTabs = {QStringLiteral("general"), QStringLiteral("control"),
                                           QStringLiteral("video"), QStringLiteral("about")};
  if (what == QLatin1String("pairing")) {
    bridge.setShowPairing(true);
    return true;
  }
  if (what.startsWith(QLatin1String("settings"))) {
    const QString tab = what.section(QLatin1Char(':'), 1);
    const qsizetype index = tab.isEmpty() ? 0 : settingsTabs.indexOf(tab);
    if (index < 0) return false;
    bridge.setSettingsTab(static_cast<int>(index));
    bridge.setShowSettings(true);
    return true;
  }
  return false;
}

// The window to picture: the one `--show` opened, else the main window.
QQuickWindow* windowToPicture(QQuickWindow* main, const QString& shown) {
  if (shown.isEmpty()) return main;
  const QString name = shown == QLatin1String("pairing") ? QStringLiteral("pairingSheet") : QStringLiteral("settingsWindow");
  for (QWindow* window : QGuiApplication::topLevelWindows()) {
    if (window->objectName() == name) return qobject_cast<QQuickWindow*>(window);
  }
  return nullptr;
}

}  // namespace

int run(int argc, char** argv) {
  chooseHeadlessPlatform();
  QGuiApplication application(argc, argv);
  QGuiApplication::setOrganizationName(QStringLiteral("Vantel"));
  QGuiApplication::setApplicationName(QStringLiteral("Vantel"));
  // Wayland compositors match the window to the installed .desktop file and its icon by this.
  QGuiApplication::setDesktopFileName(QString::fromLatin1(AppIdentity::identifier));
  QGuiApplication::setWindowIcon(QIcon(QStringLiteral(":/Vantel/app.vantel.Vantel.svg")));

  QCommandLineParser parser;
  parser.addHelpOption();
  const QCommandLineOption screenshotOption(QStringLiteral("screenshot"),
                                            QStringLiteral("Write a PNG picture of the window to <path> and quit."),
                                            QStringLiteral("path"));
  parser.addOption(screenshotOption);
  const QCommandLineOption showOption(
      QStringLiteral("show"),
      QStringLiteral("Open <window> at start: pairing, settings, settings:control, settings:video or settings:about."),
      QStringLiteral("window"));
  parser.addOption(showOption);
  parser.process(application);
  const bool screenshot = parser.isSet(screenshotOption);
  const QString shown = parser.value(showOption);

  chooseRenderer();
  Symbols::installIconTheme();
  InterfaceFont::install();

  // The main loop as the logic sees it; the application model will run on it.
  QtMainExecutor mainExecutor;
  const auto defaults = SettingsDefaults::openUserStore();
  AppSettings settings(*defaults,
                       QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation).toStdString());
  AppBridge bridge(settings.forcesDarkAppearance(), /*animated=*/!screenshot);

  // Real capture devices; without GStreamer's V4L2 plugins the list simply stays empty.
  // Until the application model takes them over, the discovery only logs what it finds.
  std::shared_ptr<CapturePlatform> capture;
  std::shared_ptr<DeviceDiscovery> discovery;
  if (!settings.demo()) {
    capture = CapturePlatforms::real(settings);
    discovery = DeviceDiscovery::create(capture, mainExecutor);
    discovery->start();
  }

  // Until the application model owns it, the shell keeps the Bluetooth control: on the
  // machine's radio, on the virtual world's under --simulate; the demo starts no Bluetooth.
  BluetoothRadios::Radio radio =
      settings.demo() ? BluetoothRadios::Radio{BluetoothRadios::Radio::Kind::unsupported,
                                               UnsupportedRadio::managerFactory(), HostName::current}
      : SimulatedStart::active() != nullptr
          ? BluetoothRadios::simulated(SimulatedStart::active()->world().radio()->managerFactory())
          : BluetoothRadios::real();
  BluetoothControl::Platform platform{std::move(radio.makeManager), mainExecutor, *defaults};
  platform.hostName = std::move(radio.hostName);
  const auto bluetooth = BluetoothControl::create(std::move(platform));
  if (!settings.demo()) bluetooth->peripheral().start();
  BluetoothBridge bluetoothBridge(bluetooth, mainExecutor);
  // The session restart is the application model's, once there is one; the picker of
  // "Source vidéo" offers every source the capture platform lists.
  SettingsBridge settingsBridge(settings, [] {}, [capture] {
    std::vector<SettingsBridge::VideoSource> sources;
    if (!capture) return sources;
    for (const auto& device : capture->externalDevices()) sources.push_back({device.uniqueID, device.localizedName});
    return sources;
  });

  QQmlApplicationEngine engine;
  engine.load(QUrl(QStringLiteral("qrc:/Vantel/Main.qml")));
  auto* window = engine.rootObjects().isEmpty() ? nullptr : qobject_cast<QQuickWindow*>(engine.rootObjects().first());
  if (window == nullptr) {
    fail(QStringLiteral("the main window could not be created"));
    return 1;
  }

  if (!shown.isEmpty() && !showAtStart(bridge, shown)) {
    fail(QStringLiteral("unknown window for --show: %1").arg(shown));
    return 1;
  }

  if (screenshot) {
    const QString path = parser.value(screenshotOption);
    QQuickWindow* pictured = windowToPicture(window, shown);
    if (pictured == nullptr) {
      fail(QStringLiteral("the window %1 could not be created").arg(shown));
      return 1;
    }
    WindowScreenshot::captureAfterFirstFrame(*pictured, path, [path](const QString& error) {
      if (!error.isEmpty()) fail(QStringLiteral("cannot write the screenshot %1: %2").arg(path, error));
      QCoreApplication::exit(error.isEmpty() ? 0 : 1);
    });
  }
  return QGuiApplication::exec();
}

}  // namespace vantel::ShellApplication
