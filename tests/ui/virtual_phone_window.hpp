#pragma once
// The device window on the virtual iPhone, as `vantel --simulate` runs it: the application
// model over a simulated world on Qt's event loop, Main.qml loaded, the picture live and the
// phone paired over the simulated radio with control ready. For fixtures whose cases check on
// the phone itself what Qt's events on the window did.

#include <gtest/gtest.h>

#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include "app/app_model.hpp"
#include "core/settings/in_memory_defaults.hpp"
#include "sim/simulated_world.hpp"
#include "tests/fixtures/eventually.hpp"
#include "tests/ui/qt_wait.hpp"
#include "tests/ui/shell_fixture.hpp"
#include "ui/session_feed.hpp"

namespace vantel {

class VirtualPhoneWindow {
 public:
  VirtualPhoneWindow() { world->setRadioOn(true); }
  ~VirtualPhoneWindow() {
    engine.clearComponentCache();
    feed.reset();
    model.reset();
    // Deliveries the model posted before it went.
    QCoreApplication::processEvents();
  }

  // Up to ready control; a failure is the caller's fatal failure (check HasFatalFailure).
  void open() {
    // One pixel per point and a low frame rate keep the software renderer and calibration cheap.
    SimulatedPhoneOptions options;
    options.screen = PhoneScreen{393, 852, 1};
    options.frameRate = 20;
    phone = &world->plugIn(std::move(options));
    AppModel::Platform platform{.capture = world->sharedCapturePlatform(),
                                .radio = world->radio()->managerFactory(),
                                .main = main,
                                .defaults = defaults,
                                .dataDirectory = "/nonexistent/vantel-data",
                                .picturesDirectory = "/nonexistent/vantel-pictures",
                                .usbmuxSocketPath = world->usbmuxSocketPath()};
    platform.environment = [](std::string_view) -> std::optional<std::string> { return std::nullopt; };
    platform.wdaBuildTool = world->buildToolPath();
    platform.hostName = [] { return std::optional<std::string>("Bureau de Lou"); };
    platform.keyboardLayout = [] { return std::optional<KeyboardLayout>(KeyboardLayout{"us", ""}); };
    model = AppModel::create(std::move(platform));
    feed = std::make_unique<SessionFeed>(model, device, main);
    bluetoothBridge = std::make_unique<BluetoothBridge>(model->sharedBluetooth(), main);

    engine.load(QUrl(QStringLiteral("qrc:/Vantel/Main.qml")));
    ASSERT_EQ(engine.rootObjects().size(), 1);
    window = qobject_cast<QQuickWindow*>(engine.rootObjects().first());
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(QtWait::until([&] { return device.videoState() == "live"; }, 30000))
        << device.videoState().toStdString();

    // The pairing window opens; the phone arrives on the radio and subscribes.
    model->bluetooth().peripheral().beginPairing();
    phone->central().connectWhenAdvertised();
    ASSERT_TRUE(QtWait::until([&] { return device.control() == "ready" && !device.calibrating(); },
                              30000))
        << device.control().toStdString() << " " << device.controlMessage().toStdString();
    screen = ViewSearch::find(window->contentItem(), QStringLiteral("deviceScreen"));
    ASSERT_NE(screen, nullptr);
  }

  QtMainExecutor main;
  InMemoryDefaults defaults;
  std::unique_ptr<SimulatedWorld> world = SimulatedWorld::create(main);
  SimulatedPhone* phone = nullptr;
  AppBridge app{/*forceDark=*/false, /*animated=*/false};
  DeviceBridge device{main, [] { return true; }, {}};
  std::shared_ptr<AppModel> model;
  std::unique_ptr<SessionFeed> feed;
  std::unique_ptr<BluetoothBridge> bluetoothBridge;
  // The window says when the settings cannot be saved.
  AppSettings settings{defaults, "/nonexistent/data"};
  SettingsBridge settingsBridge{settings, [] {}};
  QQmlApplicationEngine engine;
  QQuickWindow* window = nullptr;
  QQuickItem* screen = nullptr;
};

}  // namespace vantel
