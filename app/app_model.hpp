#pragma once
// The one application-wide model: follows the plugged iPhones, keeps at most one device
// session (the selected iPhone's), owns discovery and the Bluetooth control object, and says
// whether the pairing sheet is shown. Created once by the shell with the platforms it runs
// on, so the same code runs on the simulated world and on real backends.
//
// Lives on the main executor: create it, call it and destroy it there.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/app_settings.hpp"
#include "app/bluetooth_control.hpp"
#include "app/device_session.hpp"
#include "bluetooth/peripheral_manager.hpp"
#include "capture/capture_device_info.hpp"
#include "capture/capture_platform.hpp"
#include "capture/device_discovery.hpp"
#include "core/image/rgb_image.hpp"
#include "core/runtime/clock.hpp"
#include "core/runtime/executor.hpp"
#include "core/runtime/observable.hpp"
#include "core/runtime/thread_queue.hpp"
#include "core/settings/defaults.hpp"

namespace vantel {

class AppModel : public std::enable_shared_from_this<AppModel> {
 public:
  struct Platform {
    std::shared_ptr<CapturePlatform> capture = {};
    // The radio the BLE peripheral runs on.
    PeripheralManagerFactory radio = {};
    Executor& main;
    Defaults& defaults;
    // The user's XDG data directory (the default WebDriverAgent project lives below it).
    std::string dataDirectory = {};
    // Where screenshots go: the user's Pictures folder.
    std::string picturesDirectory = {};
    // Where screen recordings go: the user's Videos folder.
    std::string videosDirectory = {};
    // Shows a written file in the desktop's file manager; may do nothing.
    std::function<void(const std::string& path)> revealFile = {};
    std::string usbmuxSocketPath = UsbmuxClient::defaultSocketPath();
    const WallClock& wallClock = SystemWallClock::shared();
    AppSettings::Environment environment = AppSettings::processEnvironment();
    // The demo screen, portrait or landscape; none shows an empty demo.
    std::function<std::optional<RGBImage>(bool landscape)> demoImage = {};
    std::string wdaBuildTool = std::string(WDARunner::buildTool);
    std::function<std::optional<std::string>()> hostName = HostName::current;
    // The desktop's keyboard layout now; none when it cannot be read.
    std::function<std::optional<KeyboardLayout>()> keyboardLayout = {};

    // Seams for tests (virtual time, one loop for every queue). None: the real threads.
    Executor* background = nullptr;
    Executor* peripheralQueue = nullptr;
    Executor* captureSessionQueue = nullptr;
    Executor* captureFrameQueue = nullptr;
    HIDInputDriver::Sleep hidSleep = HIDInputDriver::blockingSleep;
  };

  static constexpr const char* demoDeviceID = "demo";
  static constexpr const char* demoDeviceName = "iPhone";

  // Builds the model and does what start-up asks: in normal mode it follows discovery and, on
  // the Bluetooth channel, starts the peripheral; in demo mode (VTL_DEMO) it shows the demo
  // session, or nothing for "empty", and starts neither.
  static std::shared_ptr<AppModel> create(Platform platform);
  // Stops the current session.
  ~AppModel();
  AppModel(const AppModel&) = delete;
  AppModel& operator=(const AppModel&) = delete;

  DeviceDiscovery& discovery() { return *discovery_; }
  BluetoothControl& bluetooth() { return *bluetooth_; }
  const std::shared_ptr<BluetoothControl>& sharedBluetooth() const { return bluetooth_; }
  AppSettings& settings() { return settings_; }

  // The current session; null when no iPhone is selected.
  Observable<std::shared_ptr<DeviceSession>>& session() { return session_; }
  // The device last selected; never cleared.
  Observable<std::optional<std::string>>& selectedID() { return selectedID_; }
  // Whether the pairing sheet is presented; the pairing actions set it, the sheet clears it.
  Observable<bool>& showPairing() { return showPairing_; }

  void select(const CaptureDeviceInfo& device);
  // Rebuilds the session with the settings as they are now (after a change of control mode).
  void restartSession();
  // At quit, before anything is torn down: the session ends (the phone's keys and buttons are
  // released, the stream stops) and the release reports are made before this returns, so
  // that the peripheral still has them to send. Nothing starts again after it.
  void stop();

 private:
  explicit AppModel(Platform platform);
  void begin();
  void devicesChanged(const std::vector<CaptureDeviceInfo>& devices);
  std::shared_ptr<DeviceSession> makeSession(const std::string& id, const std::string& name,
                                             std::optional<RGBImage> demoImage);
  void endSession();

  Platform platform_;
  AppSettings settings_;
  std::unique_ptr<ThreadPool> ownBackground_;
  Executor* background_;
  std::shared_ptr<DeviceDiscovery> discovery_;
  std::shared_ptr<BluetoothControl> bluetooth_;
  std::vector<Subscription> cancellables_;

  Observable<std::shared_ptr<DeviceSession>> session_;
  Observable<std::optional<std::string>> selectedID_;
  Observable<bool> showPairing_{false};
};

}  // namespace vantel
