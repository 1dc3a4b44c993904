#include "ui/shell_application.hpp"

#include <QCommandLineParser>
#include <QDir>
#include <QGuiApplication>
#include <QIcon>
#include <QPointer>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string_view>
#include <thread>

#include "app/app_model.hpp"
#include "app/about.hpp"
#include "app/app_settings.hpp"
#include "core/runtime/app_identity.hpp"
#include "core/runtime/log.hpp"
#include "sim/simulated_start.hpp"
#include "ui/app_bridge.hpp"
#include "ui/bluetooth_bridge.hpp"
#include "ui/bluetooth_radios.hpp"
#include "ui/capture_platforms.hpp"
#include "ui/desktop_integration.hpp"
#include "ui/display_platform.hpp"
#include "ui/gstreamer_plugins.hpp"
#include "ui/interface_font.hpp"
#include "ui/desktop_text_scale.hpp"
#include "ui/keyboard_layout_reader.hpp"
#include "ui/device_bridge.hpp"
#include "ui/session_feed.hpp"
#include "ui/qt_main_executor.hpp"
#include "ui/quit_signals.hpp"
#include "ui/settings_bridge.hpp"
#include "ui/settings_defaults.hpp"
#include "ui/simulation_bridge.hpp"
#include "ui/single_instance.hpp"
#include "ui/symbols.hpp"
#include "ui/window_button_sides.hpp"
#include "ui/window_screenshot.hpp"

namespace vantel::ShellApplication {

namespace {

// Without a display server (a build machine, a test run as root) the window is drawn
// off screen, by the software renderer, so that --screenshot still works. Its screen is a
// 4K one, 1920 x 1080 points at 200 %: windows are kept inside their screen, and the
// platform's own 800 x 800 would shrink the pictures below what a desktop shows. The
// configuration is read while the application is made; the returned file lives until then.
std::unique_ptr<QTemporaryFile> chooseHeadlessPlatform() {
  const bool hasDisplay = !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
  if (hasDisplay || !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) return nullptr;
  auto configuration = std::make_unique<QTemporaryFile>(QDir::tempPath() + QStringLiteral("/vantel-screen-XXXXXX.json"));
  const QByteArray screen =
      R"({"screens": [{"name": "Vantel", "x": 0, "y": 0, "width": 3840, "height": 2160, "logicalDpi": 96, )"
      R"("logicalBaseDpi": 96, "dpr": 1}]})";
  if (configuration->open() && configuration->write(screen) == screen.size() && configuration->flush()) {
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(configuration->fileName()));
    return configuration;
  }
  qputenv("QT_QPA_PLATFORM", "offscreen");
  return nullptr;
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

std::string videosFolder() {
  const QString videos = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
  return (videos.isEmpty() ? QDir::homePath() + QStringLiteral("/Videos") : videos).toStdString();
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

// With `--simulate` the picture is the window a user first sees: the phone's video live and
// its control ready. A world that never gets there is still pictured after `limit`, which
// leaves room for a slow machine: on two busy cores the world takes well over ten seconds.
void whenLiveAndReady(DeviceBridge& device, std::chrono::milliseconds limit, std::function<void()> then) {
  // Holds the connection and the deadline until the picture is asked for.
  auto* watcher = new QObject(&device);
  auto fired = std::make_shared<bool>(false);
  auto fire = [watcher, fired, then = std::move(then)] {
    if (std::exchange(*fired, true)) return;
    watcher->deleteLater();
    then();
  };
  auto check = [&device, fire] {
    if (device.videoState() == QLatin1String("live") && device.control() == QLatin1String("ready") &&
        !device.calibrating()) {
      fire();
    }
  };
  QObject::connect(&device, &DeviceBridge::stateChanged, watcher, check);
  QTimer::singleShot(limit, watcher, fire);
  check();
}

// The pairing sheet's picture shows its countdown: the window opens on the peripheral's queue,
// and its status reaches the sheet a moment after the sheet's first frame.
void whenPairingOpen(BluetoothBridge& bluetooth, std::chrono::milliseconds limit, std::function<void()> then) {
  auto* watcher = new QObject(&bluetooth);
  auto fired = std::make_shared<bool>(false);
  auto fire = [watcher, fired, then = std::move(then)] {
    if (std::exchange(*fired, true)) return;
    watcher->deleteLater();
    then();
  };
  auto check = [&bluetooth, fire] {
    if (bluetooth.pairing()) fire();
  };
  QObject::connect(&bluetooth, &BluetoothBridge::statusChanged, watcher, check);
  QTimer::singleShot(limit, watcher, fire);
  check();
}

// Drawn by the software renderer, a Wayland window is shared memory and needs no EGL; Qt would
// still load Mesa and LLVM (some 45 MB) for GPU buffers it never uses. With no GPU buffer
// integration named that exists, Qt says so twice, which is our choice and not news.
void withoutWaylandEglWhenDrawnInSoftware() {
  constexpr const char* integration = "QT_WAYLAND_CLIENT_BUFFER_INTEGRATION";
  if (qEnvironmentVariable("QT_QUICK_BACKEND") != QLatin1String("software") || qEnvironmentVariableIsSet(integration)) {
    return;
  }
  qputenv(integration, "none");
  static const QtMessageHandler next = qInstallMessageHandler(nullptr);
  qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context, const QString& message) {
    const bool ours = qstrcmp(context.category, "qt.qpa.wayland") == 0 &&
                      (message.startsWith(QLatin1String("Failed to load client buffer integration: \"none\"")) ||
                       message.startsWith(QLatin1String("Available client buffer integrations")));
    if (!ours && next != nullptr) next(type, context, message);
  });
}

bool hasArgument(int argc, char** argv, std::string_view wanted) {
  for (int i = 1; i < argc; ++i) {
    if (argv[i] == wanted) return true;
  }
  return false;
}

}  // namespace

// The first picture of the phone, to the log: how long a start takes is read there.
void logFirstPicture(DeviceBridge& device, std::chrono::steady_clock::time_point start) {
  auto* watcher = new QObject(&device);
  QObject::connect(&device, &DeviceBridge::stateChanged, watcher, [&device, watcher, start] {
    if (device.videoState() != QLatin1String("live")) return;
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    Log::app().notice("First picture of the phone {} ms after start", elapsed.count());
    watcher->deleteLater();
  });
}

int run(int argc, char** argv) {
  const auto start = std::chrono::steady_clock::now();
  // Answered before anything else: it needs no display and takes nobody's place.
  if (hasArgument(argc, argv, "--version") || hasArgument(argc, argv, "-v")) {
    std::printf("Vantel %s\n", About::version(About::currentBuild()).c_str());
    return 0;
  }
  // One Vantel per user, for the real phone and radio. A picture (--screenshot) and the
  // virtual phone (--simulate: its own radio and capture, side by side in tests) take no
  // part: they neither wait for nor stand in the way of the instance; nor does asking for help.
  std::unique_ptr<SingleInstance> instance;
  const bool onlyAsks = hasArgument(argc, argv, "--help") || hasArgument(argc, argv, "-h") ||
                        hasArgument(argc, argv, "--help-all");
  if (!onlyAsks && !hasArgument(argc, argv, "--screenshot") && SimulatedStart::active() == nullptr) {
    instance = std::make_unique<SingleInstance>();
    switch (instance->claim()) {
      case SingleInstance::Claim::first:
        break;
      case SingleInstance::Claim::otherRaised:
        std::printf("Vantel est déjà ouvert : sa fenêtre a été mise au premier plan.\n");
        return 0;
      case SingleInstance::Claim::otherSilent:
        fail(QStringLiteral("Vantel est déjà ouvert mais ne répond pas."));
        return 1;
      case SingleInstance::Claim::unavailable:
        instance.reset();
        break;
    }
  }
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
    const auto choice = DisplayPlatform::choose(DisplayPlatform::probe());
    if (!choice.problem.isEmpty()) {
      fail(choice.problem);
      return 1;
    }
    if (!choice.platforms.isEmpty()) qputenv("QT_QPA_PLATFORM", choice.platforms);
  }
  withoutWaylandEglWhenDrawnInSoftware();
  auto headlessScreen = chooseHeadlessPlatform();
  QGuiApplication application(argc, argv);
  headlessScreen.reset();
  Log::app().info("Window system: {}", QGuiApplication::platformName().toStdString());
  QGuiApplication::setOrganizationName(QStringLiteral("Vantel"));
  QGuiApplication::setApplicationName(QStringLiteral("Vantel"));
  QGuiApplication::setApplicationVersion(QString::fromStdString(About::version(About::currentBuild())));
  // Wayland compositors match the window to the installed .desktop file and its icon by this.
  QGuiApplication::setDesktopFileName(QString::fromLatin1(AppIdentity::identifier));
  QGuiApplication::setWindowIcon(QIcon(QStringLiteral(":/Vantel/app.vantel.Vantel.svg")));

  QCommandLineParser parser;
  parser.addHelpOption();
  parser.addVersionOption();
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
  WindowButtonSides::shared().readDesktop();
  DesktopTextScale::shared().readDesktop();

  // The main loop as the logic sees it; the application model will run on it.
  QtMainExecutor mainExecutor;
  const auto defaults = SettingsDefaults::openUserStore();
  const std::string dataDirectory = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation).toStdString();
  AppSettings settings(*defaults, dataDirectory);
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
                              .videosDirectory = videosFolder(),
                              .revealFile = DesktopIntegration::revealFile,
                              .demoImage = DesktopIntegration::demoImage};
  auto* simulation = SimulatedStart::active();
  const BluetoothRadios::Radio radio = simulation != nullptr
                                           ? BluetoothRadios::simulated(simulation->world().radio()->managerFactory())
                                           : BluetoothRadios::real();
  if (simulation != nullptr) {
    platform.capture = simulation->capturePlatform(mainExecutor);
    platform.wdaBuildTool = simulation->world().buildToolPath();
    // The « Simulation » menu: turn, unplug and replug, lock the virtual phone by hand.
    auto relay = [](SimulationBridge::Report report) {
      return [report = std::move(report)](SimulatedStart::PhoneState state) { report({state.plugged, state.locked}); };
    };
    SimulationBridge::shared().setActions(
        {[simulation, relay](SimulationBridge::Report report) { simulation->turn(relay(std::move(report))); },
         [simulation, relay](SimulationBridge::Report report) { simulation->togglePlugged(relay(std::move(report))); },
         [simulation, relay](SimulationBridge::Report report) { simulation->pressLock(relay(std::move(report))); }});
  } else {
    platform.capture = CapturePlatforms::real(settings, mainExecutor);
  }
  platform.radio = radio.makeManager;
  platform.hostName = radio.hostName;
  platform.keyboardLayout = KeyboardLayoutReader::current;
  const std::shared_ptr<CapturePlatform> capture = platform.capture;
  logFirstPicture(device, start);
  const auto model = AppModel::create(std::move(platform));
  const auto sessionLog = logSession(*model, mainExecutor);
  const SessionFeed feed(model, device, mainExecutor);

  // The views' bridges to the model's Bluetooth control and to the settings; the picker of
  // "Source vidéo" offers every source the capture platform lists.
  BluetoothBridge bluetoothBridge(model->sharedBluetooth(), mainExecutor);
  SettingsBridge settingsBridge(settings, [&model] { model->restartSession(); }, [capture] {
    std::vector<SettingsBridge::VideoSource> sources;
    if (!capture) return sources;
    for (const auto& source : capture->externalDevices()) sources.push_back({source.uniqueID, source.localizedName});
    return sources;
  });

  // The pairing sheet shows while the model's flag says so, whoever sets it.
  // Deliveries come later: each reads the flag as it is then, not as it was when posted.
  const Subscription pairingFlag = model->showPairing().subscribe(
      mainExecutor, [&bridge, &model](bool) { bridge.setShowPairing(model->showPairing().get()); });
  QObject::connect(&bridge, &AppBridge::showPairingChanged, &bridge, [&bridge, &model] {
    if (model->showPairing().get() != bridge.showPairing()) model->showPairing().set(bridge.showPairing());
  });

  // Quitting, by Ctrl+Q, the menu or a signal, ends the session first: the phone's keys are
  // released and the stream stops while everything they need still exists.
  const QuitSignals quitSignals;
  QObject::connect(&application, &QCoreApplication::aboutToQuit, &application, [&model] { model->stop(); });

  // Loads GStreamer's plugins ahead (below); joined after the views are gone.
  std::jthread gstreamer;
  QQmlApplicationEngine engine;
  engine.load(QUrl(QStringLiteral("qrc:/Vantel/Main.qml")));
  auto* window = engine.rootObjects().isEmpty() ? nullptr : qobject_cast<QQuickWindow*>(engine.rootObjects().first());
  if (window == nullptr) {
    fail(QStringLiteral("the main window could not be created"));
    return 1;
  }

  // Once the window is on screen: the platform's own plugins (a Wayland shell, decorations) are
  // loaded as it first shows, and the loader would make them wait for gst-libav's.
  QObject::connect(
      window, &QQuickWindow::frameSwapped, window,
      [&gstreamer, simulated = simulation != nullptr] {
        gstreamer = GStreamerPlugins::preload(GStreamerPlugins::firstPicture(simulated));
      },
      Qt::SingleShotConnection);

  // A later launch brings this window back: shown, out of the dock, in front, with the keyboard.
  if (instance != nullptr) {
    instance->listen([target = QPointer<QQuickWindow>(window)] {
      if (!target) return;
      if (target->windowStates() & Qt::WindowMinimized) target->setWindowStates(target->windowStates() & ~Qt::WindowMinimized);
      target->show();
      target->raise();
      target->requestActivate();
    });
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
    auto takePicture = [pictured, path] {
      WindowScreenshot::captureAfterFirstFrame(*pictured, path, [path](const QString& error) {
        if (!error.isEmpty()) fail(QStringLiteral("cannot write the screenshot %1: %2").arg(path, error));
        QCoreApplication::exit(error.isEmpty() ? 0 : 1);
      });
    };
    if (simulation != nullptr && shown.isEmpty()) {
      whenLiveAndReady(device, std::chrono::seconds(60), takePicture);
    } else if (simulation != nullptr && shown == QLatin1String("pairing")) {
      whenPairingOpen(bluetoothBridge, std::chrono::seconds(5), takePicture);
    } else {
      takePicture();
    }
  }
  return QGuiApplication::exec();
}

}  // namespace vantel::ShellApplication
