#include "app/app_model.hpp"

#include <algorithm>

namespace vantel {

std::shared_ptr<AppModel> AppModel::create(Platform platform) {
  auto model = std::shared_ptr<AppModel>(new AppModel(std::move(platform)));
  model->begin();
  return model;
}

AppModel::AppModel(Platform platform)
    : platform_(std::move(platform)),
      settings_(platform_.defaults, platform_.dataDirectory, platform_.environment),
      background_(platform_.background) {
  if (background_ == nullptr) {
    ownBackground_ = std::make_unique<ThreadPool>("vtl.app.work", 2);
    background_ = ownBackground_.get();
  }
  discovery_ = DeviceDiscovery::create(platform_.capture, platform_.main);
  bluetooth_ = BluetoothControl::create(BluetoothControl::Platform{platform_.radio, platform_.main, platform_.defaults,
                                                                   platform_.wallClock, platform_.peripheralQueue,
                                                                   platform_.hidSleep, platform_.hostName});
}

AppModel::~AppModel() {
  cancellables_.clear();
  if (auto current = session_.get()) current->stop();
}

void AppModel::begin() {
  if (const auto demo = settings_.demo()) {
    // Demo mode shows a picture and starts neither discovery nor the peripheral.
    if (*demo == "empty") return;
    const bool landscape = *demo == "landscape";
    std::optional<RGBImage> image = platform_.demoImage ? platform_.demoImage(landscape) : std::nullopt;
    auto demoSession = makeSession(demoDeviceID, demoDeviceName, image.value_or(RGBImage{}));
    session_.set(demoSession);
    demoSession->start();
    return;
  }
  std::weak_ptr<AppModel> weak = weak_from_this();
  cancellables_.push_back(
      discovery_->devices().subscribe(platform_.main, [weak](const std::vector<CaptureDeviceInfo>& devices) {
        if (auto model = weak.lock()) model->devicesChanged(devices);
      }));
  discovery_->start();
  // A trusted iPhone may reconnect before any window opens.
  if (settings_.controlMode() == ControlMode::bluetooth) bluetooth_->peripheral().start();
}

void AppModel::devicesChanged(const std::vector<CaptureDeviceInfo>& devices) {
  if (auto current = session_.get()) {
    const bool present = std::any_of(devices.begin(), devices.end(),
                                     [&](const CaptureDeviceInfo& d) { return d.id == current->deviceID(); });
    if (!present) endSession();
  }
  // A device plugged in while a session runs never replaces it.
  if (session_.get() || devices.empty()) return;
  const auto selected = selectedID_.get();
  auto chosen = devices.begin();
  if (selected) {
    auto preferred = std::find_if(devices.begin(), devices.end(),
                                  [&](const CaptureDeviceInfo& d) { return d.id == *selected; });
    if (preferred != devices.end()) chosen = preferred;
  }
  select(*chosen);
}

void AppModel::select(const CaptureDeviceInfo& device) {
  const auto current = session_.get();
  if (current && current->deviceID() == device.id) return;
  if (current) current->stop();
  selectedID_.set(device.id);
  auto fresh = makeSession(device.id, device.name, std::nullopt);
  session_.set(fresh);
  fresh->start();
}

void AppModel::restartSession() {
  const auto current = session_.get();
  if (!current) return;
  const auto devices = discovery_->devices().get();
  const auto found = std::find_if(devices.begin(), devices.end(),
                                  [&](const CaptureDeviceInfo& d) { return d.id == current->deviceID(); });
  if (found == devices.end()) return;
  const CaptureDeviceInfo device = *found;
  endSession();
  select(device);
}

void AppModel::stop() {
  cancellables_.clear();
  endSession();
  bluetooth_->flush();
}

void AppModel::endSession() {
  if (auto current = session_.get()) current->stop();
  session_.set(nullptr);
}

std::shared_ptr<DeviceSession> AppModel::makeSession(const std::string& id, const std::string& name,
                                                     std::optional<RGBImage> demoImage) {
  return DeviceSession::create(id, name, bluetooth_, settings_.controlMode(), std::move(demoImage),
                               DeviceSession::Platform{
                                   .main = platform_.main,
                                   .background = *background_,
                                   .capture = platform_.capture,
                                   .settings = settings_,
                                   .usbmuxSocketPath = platform_.usbmuxSocketPath,
                                   .wallClock = platform_.wallClock,
                                   .picturesDirectory = platform_.picturesDirectory,
                                   .videosDirectory = platform_.videosDirectory,
                                   .revealFile = platform_.revealFile,
                                   .wdaBuildTool = platform_.wdaBuildTool,
                                   .isoKeyboard = false,
                                   .keyboardLayout = platform_.keyboardLayout,
                                   .captureSessionQueue = platform_.captureSessionQueue,
                                   .captureFrameQueue = platform_.captureFrameQueue,
                               });
}

}  // namespace vantel
