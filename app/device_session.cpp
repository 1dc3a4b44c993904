#include "app/device_session.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>

#include <unistd.h>

#include "app/host_texts.hpp"
#include "app/recording_file.hpp"
#include "app/screenshot_file.hpp"
#include "core/image/png_encoder.hpp"
#include "core/input/mac_key_code_to_hid.hpp"
#include "core/input/mac_modifier_flags.hpp"
#include "core/input/paste_planner.hpp"
#include "core/orientation/orientation_calibrator.hpp"
#include "core/runtime/log.hpp"
#include "core/wda/text_characters.hpp"
#include "core/wda/validation.hpp"

namespace vantel {

namespace {

constexpr double restWait = 0.5;
constexpr double probeWait = 0.35;
constexpr double firstLaunchPause = 0.5;
constexpr double longestLaunchPause = 3;
constexpr std::size_t diagnosedLines = 15;

// A starter for completion<bool>: whether the agent answers within the probe's time-out.
auto readinessProbe(WDAClient* agent, Executor* main) {
  return [agent, main](auto done) {
    agent->isReady(DeviceSession::readinessTimeout, *main, [done](bool ready) mutable { done(ready); });
  };
}

bool isZero(CGSize size) { return size.width == 0 && size.height == 0; }

std::string formatPeaks(const std::vector<std::optional<LumaGrid::Peak>>& peaks) {
  std::string text;
  for (std::size_t i = 0; i < peaks.size(); ++i) {
    if (i > 0) text += " | ";
    if (!peaks[i]) {
      text += "-";
      continue;
    }
    char item[96];
    std::snprintf(item, sizeof item, "(%.2f, %.2f) %.1f", peaks[i]->point.x, peaks[i]->point.y, peaks[i]->change);
    text += item;
  }
  return text;
}

}  // namespace

std::shared_ptr<DeviceSession> DeviceSession::create(std::string deviceID, std::string name,
                                                     std::shared_ptr<BluetoothControl> bluetooth, ControlMode mode,
                                                     std::optional<RGBImage> demoImage, Platform platform) {
  auto session = std::shared_ptr<DeviceSession>(new DeviceSession(
      std::move(deviceID), std::move(name), std::move(bluetooth), mode, std::move(demoImage), std::move(platform)));
  session->installCaptureCallbacks();
  return session;
}

DeviceSession::DeviceSession(std::string deviceID, std::string name, std::shared_ptr<BluetoothControl> bluetooth,
                             ControlMode mode, std::optional<RGBImage> demoImage, Platform platform)
    : deviceID_(std::move(deviceID)),
      name_(std::move(name)),
      mode_(mode),
      demoImage_(std::move(demoImage)),
      platform_(std::move(platform)),
      bluetooth_(std::move(bluetooth)),
      usbmux_(platform_.usbmuxSocketPath),
      runner_(WDARunner::create(platform_.wdaBuildTool)) {
  if (platform_.capture) {
    capture_ = platform_.captureSessionQueue && platform_.captureFrameQueue
                   ? CaptureController::create(platform_.capture, platform_.main, *platform_.captureSessionQueue,
                                               *platform_.captureFrameQueue)
                   : CaptureController::create(platform_.capture, platform_.main);
  }
}

DeviceSession::~DeviceSession() {
  // A session dropped without stop() still ends what runs outside it.
  if (!stopped_) {
    if (forwarder_) forwarder_->stop();
    runner_->stop();
  }
}

void DeviceSession::installCaptureCallbacks() {
  if (!capture_) return;
  std::weak_ptr<DeviceSession> weak = weak_from_this();
  capture_->onVideoSize = [weak](double width, double height) {
    if (auto session = weak.lock()) session->videoSizeChanged(CGSize{width, height});
  };
  capture_->onFPS = [weak](double fps) {
    if (auto session = weak.lock()) session->fps_.set(fps);
  };
  capture_->onDecodingStats = [weak](const DecodingStats& stats) {
    auto session = weak.lock();
    if (!session || session->stopped_) return;
    session->decoding_.set(stats);
    // The log has said so already; the user hears it once, not at every key frame it waits for.
    if (stats.fellBehind > 0 && !session->toldFellBehind_) {
      session->toldFellBehind_ = true;
      session->showToast(decodingFellBehind);
    }
  };
  capture_->onError = [weak](const CaptureError& error) {
    auto session = weak.lock();
    if (!session || session->stopped_) return;
    if (error.kind == CaptureError::Kind::sentence) {
      session->video_.set(VideoState::failed(error.description));
      return;
    }
    const bool wasLive = session->video_.get() == VideoState::live();
    session->video_.set(VideoState::failed((wasLive ? "La vidéo s'est arrêtée : " : "Impossible de démarrer la vidéo : ") +
                                           error.description));
  };
}

// MARK: Lifecycle

void DeviceSession::start() {
  if (demoImage_) {
    videoSizeChanged(CGSize{double(demoImage_->width), double(demoImage_->height)});
    control_.set(ControlState::ready());
    fps_.set(60);
    return;
  }
  startProcedure().start(platform_.main, weak_from_this());
}

Task DeviceSession::startProcedure() {
  CapturePlatform* capturePlatform = platform_.capture.get();
  auto ask = [capturePlatform](auto done) {
    if (capturePlatform == nullptr) return done(false);
    CaptureController::requestAccess(*capturePlatform, [done](bool granted) mutable { done(granted); });
  };
  const bool granted = co_await completion<bool>(ask);
  if (stopped_) co_return;
  if (!granted) {
    video_.set(VideoState::failed(std::string(HostTexts::cameraRefused)));
    co_return;
  }
  if (auto error = capture_->start(deviceID_, platform_.settings.playAudio())) {
    video_.set(VideoState::failed("Impossible de démarrer la vidéo : " + error->description));
  }
  if (mode_ == ControlMode::webDriverAgent) {
    controlTask_ = startControl().start(platform_.main, weak_from_this());
  } else {
    startBluetooth();
  }
}

void DeviceSession::stop() {
  if (stopped_) return;
  stopped_ = true;
  if (pasteStop_) pasteStop_->store(true);
  calibration_.cancel();
  turnWatchTask_.cancel();
  controlTask_.cancel();
  cancellables_.clear();
  if (mode_ == ControlMode::bluetooth && !demoImage_) bluetooth_->driver().releaseAll();
  if (capture_ && recordingSince_.get()) capture_->stopRecording();
  if (capture_) capture_->stop();
  if (forwarder_) forwarder_->stop();
  if (usbmuxWatch_) usbmuxWatch_->stop();
  runner_->stop();
}

void DeviceSession::retryControl() {
  if (stopped_ || demoImage_) return;
  if (mode_ == ControlMode::bluetooth) {
    bluetooth_->peripheral().start();
    refreshBluetoothState();
    return;
  }
  controlTask_.cancel();
  controlTask_ = startControl().start(platform_.main, weak_from_this());
}

void DeviceSession::videoSizeChanged(CGSize size) {
  const CGSize previous = videoSize_.get();
  const bool turned = (previous.height < previous.width) != (size.height < size.width);
  const double delay = !isZero(previous) && turned ? 1.2 : 0.8;
  videoSize_.set(size);
  video_.set(VideoState::live());
  refreshDeviceSize();
  calibration_.cancel();
  orientation_.set(platform_.settings.orientation(size.width > size.height));
  scheduleCalibration(delay);
}

bool DeviceSession::isReady() const { return control_.get().kind() == ControlState::Case::ready; }

bool DeviceSession::isLandscape() const {
  const CGSize size = videoSize_.get();
  return size.width > size.height;
}

// MARK: Feedback

void DeviceSession::showToast(std::string message) {
  toast_.set(message);
  toastProcedure(std::move(message)).start(platform_.main, weak_from_this());
}

Task DeviceSession::toastProcedure(std::string message) {
  co_await delay(toastDuration);  // a cancelled wait counts as elapsed
  if (toast_.get() == message) toast_.set(std::nullopt);
}

Task DeviceSession::nudgeProcedure() {
  co_await delay(nudgeDuration);
  bannerNudge_.set(false);
}

void DeviceSession::refreshDeviceSize() {
  if (!isReady() || !wda_) return;
  deviceSizeProcedure().start(platform_.main, weak_from_this());
}

Task DeviceSession::deviceSizeProcedure() {
  WDAClient* client = wda_.get();
  Executor* main = &platform_.main;
  auto ask = [client, main](auto done) {
    client->windowSize(*main, [done](WDAResult<CGSize> result) mutable { done(std::move(result)); });
  };
  const WDAResult<CGSize> size = co_await completion<WDAResult<CGSize>>(ask);
  if (size.ok()) deviceSize_.set(size.value());
}

void DeviceSession::screenshot() { screenshotProcedure().start(platform_.main, weak_from_this()); }

Task DeviceSession::screenshotProcedure() {
  // Encoding and writing run in the background; the capture, the image and the settings they
  // read stay alive in this frame until they are done.
  const std::shared_ptr<DeviceSession> self = shared_from_this();
  const CaptureController* capture = capture_.get();
  const std::optional<RGBImage>* demo = &demoImage_;
  auto encode = [capture, demo]() -> std::optional<std::vector<std::uint8_t>> {
    std::optional<std::vector<std::uint8_t>> png;
    if (*demo) png = PNGEncoder::encode(**demo);
    if (!png && capture) png = capture->snapshotPNG();
    return png;
  };
  const std::optional<std::vector<std::uint8_t>> png = co_await blocking(platform_.background, encode);
  if (stopped_) co_return;  // the model, its folder and its background pool may be gone
  if (!png) {
    showToast("Capture disponible quand la vidéo est affichée");
    co_return;
  }
  const std::string folder = platform_.picturesDirectory;
  const std::string name = ScreenshotFile::baseName(platform_.wallClock.now());
  const std::vector<std::uint8_t>* bytes = &*png;
  const std::string* folderText = &folder;
  const std::string* nameText = &name;
  auto save = [bytes, folderText, nameText] { return ScreenshotFile::write(*folderText, *nameText, *bytes); };
  const ScreenshotFile::Written written = co_await blocking(platform_.background, save);
  if (!written.path) {
    showToast("Capture impossible : " + written.failure);
    co_return;
  }
  showToast("Capture enregistrée : " + std::filesystem::path(*written.path).filename().string());
  if (platform_.revealFile) platform_.revealFile(*written.path);
}

void DeviceSession::toggleRecording() {
  if (stopped_) return;
  if (recordingSince_.get()) {
    // The toast comes when the files are finished.
    recordingSince_.set(std::nullopt);
    capture_->stopRecording();
    return;
  }
  if (!capture_ || video_.get() != VideoState::live()) {
    showToast("Enregistrement disponible quand la vidéo est affichée");
    return;
  }
  recordingSince_.set(platform_.main.now());
  // The files are made on the capture's own threads, from copies.
  auto openFile = [folder = platform_.videosDirectory,
                   name = ScreenshotFile::baseName(platform_.wallClock.now())](int part) {
    return RecordingFile::create(folder, name, part);
  };
  std::weak_ptr<DeviceSession> weak = weak_from_this();
  capture_->startRecording(openFile, [weak](const MovieRecordingEnd& end) {
    if (auto session = weak.lock()) session->recordingEnded(end);
  });
  Log::app().info("Screen recording started");
}

void DeviceSession::recordingEnded(const MovieRecordingEnd& end) {
  recordingSince_.set(std::nullopt);
  Log::app().info("Screen recording ended: {} file(s), error {}", end.files.size(), end.systemError);
  showToast(RecordingFile::endText(end));
}

// MARK: Bluetooth channel

void DeviceSession::startBluetooth() {
  bluetooth_->peripheral().start();
  std::weak_ptr<DeviceSession> weak = weak_from_this();
  cancellables_.push_back(bluetooth_->status().subscribe(platform_.main, [weak](const BLEHIDStatus&) {
    if (auto session = weak.lock()) session->refreshBluetoothState();
  }));
}

void DeviceSession::refreshBluetoothState() {
  const bool wasReady = isReady();
  // The radio's status changes at every step of a connection (link, each subscription, the
  // queue draining); the control state far less often, and its watchers hear each change once.
  ControlState now = bluetooth_->problem().value_or(ControlState::ready());
  if (now != control_.get()) control_.set(std::move(now));
  // Without control the driver lets the button go (the phone left) or the press never
  // counted; a run must not wait for a release that means nothing.
  if (!isReady()) pressSent_ = false;
  // The phone left: the rest of a paste would go nowhere, or to a phone that came back.
  if (!isReady() && pasteStop_) stopPaste();
  if (wasReady) return;
  if (!isReady()) return;
  scheduleCalibration(0.5);
  if (turnWatchTask_.isDone()) turnWatchTask_ = turnWatchProcedure().start(platform_.main, weak_from_this());
}

void DeviceSession::drive(CGPoint videoPoint, void (HIDInputDriver::*move)(double, double)) {
  const CGPoint panel = PanelOrientations::panelPoint(orientation_.get(), videoPoint);
  (bluetooth_->driver().*move)(panel.x, panel.y);
}

void DeviceSession::pointerDown(CGPoint point) {
  if (!isReady() && !demoImage_) {
    bannerNudge_.set(true);
    nudgeProcedure().start(platform_.main, weak_from_this());
    return;
  }
  if (demoImage_) return;
  if (holdingPresses()) {
    // The run is moving the pointer, or is about to: the press waits for its end, when the
    // orientation it finds applies to it.
    heldPress_ = HeldPress{point, std::nullopt, std::nullopt};
    return;
  }
  noteInput();
  drive(point, &HIDInputDriver::touchDown);
  pressSent_ = true;
}

void DeviceSession::pointerDragged(CGPoint point) {
  if (demoImage_) return;
  if (heldPress_ && !heldPress_->up) {
    heldPress_->dragged = point;
    return;
  }
  if (calibrating_.get()) return;
  noteInput();
  drive(point, &HIDInputDriver::touchMove);
}

void DeviceSession::pointerUp(CGPoint point) {
  if (demoImage_) return;
  if (heldPress_ && !heldPress_->up) {
    heldPress_->up = point;
    return;
  }
  // Nothing goes out while the probes look at the pointer. No press the phone saw can be
  // live here: a run never starts while one is (it waits for the release).
  if (calibrating_.get()) return;
  noteInput();
  drive(point, &HIDInputDriver::touchUp);
  pressSent_ = false;
  pressEnded();
}

void DeviceSession::checkTypedText(const std::string& text) {
  if (keyboardWarning_.get() || mode_ != ControlMode::bluetooth || demoImage_ || !platform_.keyboardLayout) return;
  const auto layout = platform_.keyboardLayout();
  if (!layout) return;
  const auto character = KeyboardLayouts::unrepresentable(*layout, text);
  if (!character) return;
  // The text itself is never logged.
  Log::app().notice("Typed a character the keyboard layout {} cannot type", KeyboardLayouts::name(*layout));
  const std::string warning = KeyboardLayouts::unrepresentableWarning(*character, *layout);
  keyboardWarning_.set(warning);
  showToast(warning);
}

void DeviceSession::releaseAll() {
  if (demoImage_) return;
  bluetooth_->driver().releaseAll();
  pressSent_ = false;
  heldPress_.reset();
  if (!calibrating_.get()) pressEnded();
}

void DeviceSession::pressEnded() {
  const auto run = std::exchange(runAfterRelease_, std::nullopt);
  if (!run) return;
  if (*run) {
    calibrate(true);
  } else {
    // Presses wait for this run as for one the watch starts: it may be for a turn.
    scheduleCalibration(0);
    turnRun_ = calibration_;
  }
}

void DeviceSession::pointerHover(CGPoint point) {
  if (calibrating_.get() || demoImage_) return;
  drive(point, &HIDInputDriver::hover);
}

void DeviceSession::pointerEntered() {
  // A paste holds the driver: the probes' moves would wait behind it and see nothing.
  if (mode_ != ControlMode::bluetooth || pasteStop_) return;
  if (lastCalibration_ && platform_.main.now() - *lastCalibration_ <= toDuration(calibrationMinimumAge)) return;
  scheduleCalibration(0.1);
}

void DeviceSession::scroll(double dx, double dy, bool precise) {
  noteInput();
  const WheelTicks ticks = wheel_.add(dx, dy, precise, platform_.settings.invertScroll());
  bluetooth_->driver().scroll(ticks.vertical, ticks.horizontal);
}

void DeviceSession::modifiersChanged(std::uint16_t keyCode, std::uint64_t rawFlags) {
  const auto usage = MacKeyCodeToHID::usage(keyCode, platform_.isoKeyboard);
  if (!usage) return;
  if (*usage == MacKeyCodeToHID::capsLock) {
    bluetooth_->driver().toggleKey(*usage);
    return;
  }
  const auto down = MacModifierFlags::isDown(keyCode, rawFlags);
  if (!down) return;
  bluetooth_->driver().key(*usage, *down);
}

// MARK: Buttons

void DeviceSession::home() {
  noteInput();
  if (mode_ == ControlMode::bluetooth) return bluetooth_->driver().consumer(ConsumerUsage::home);
  perform([](WDAClient& client, Executor& replyOn, auto done) { client.home(replyOn, std::move(done)); });
}

void DeviceSession::lock() {
  noteInput();
  if (mode_ == ControlMode::bluetooth) return bluetooth_->driver().consumer(ConsumerUsage::power);
  perform([](WDAClient& client, Executor& replyOn, auto done) { client.lockScreen(replyOn, std::move(done)); });
}

void DeviceSession::volumeUp() {
  if (mode_ == ControlMode::bluetooth) bluetooth_->driver().consumer(ConsumerUsage::volumeUp);
}

void DeviceSession::volumeDown() {
  if (mode_ == ControlMode::bluetooth) bluetooth_->driver().consumer(ConsumerUsage::volumeDown);
}

// MARK: Calibration

void DeviceSession::scheduleCalibration(double delay) {
  if (!platform_.settings.autoOrientation() || demoImage_) return;
  calibration_.cancel();
  calibration_ = calibrationRun(delay, false).start(platform_.main, weak_from_this());
}

TaskHandle DeviceSession::calibrate(bool reportFailure) {
  return calibrationRun(std::nullopt, reportFailure).start(platform_.main, weak_from_this());
}

Task DeviceSession::calibrationRun(std::optional<double> after, bool reportFailure) {
  if (after) {
    const bool waited = co_await delay(*after);
    if (!waited) co_return;
  }
  if (mode_ != ControlMode::bluetooth || demoImage_ || stopped_) co_return;
  const CGSize size = videoSize_.get();
  if (isZero(size)) co_return;
  if (calibrating_.get()) co_return;
  if (!isReady()) {
    if (reportFailure) showToast("Associez l'iPhone pour détecter l'orientation");
    co_return;
  }
  if (pressSent_) {
    // Moving the pointer now would drag on the phone: the run starts on the release.
    runAfterRelease_ = runAfterRelease_.value_or(false) || reportFailure;
    co_return;
  }
  calibrating_.set(true);
  lastCalibration_ = platform_.main.now();
  HIDInputDriver& driver = bluetooth_->driver();

  driver.hover(OrientationCalibrator::rest.x, OrientationCalibrator::rest.y);
  const bool rested = co_await delay(restWait);
  std::optional<LumaGrid> base;
  if (rested) base = capture_->lumaGrid(calibrationGridWidth);
  if (!base) {
    runEnded();
    co_return;
  }
  std::vector<LumaGrid> frames;
  for (const CGPoint probe : OrientationCalibrator::probes) {
    driver.hover(probe.x, probe.y);
    const bool waited = co_await delay(probeWait);
    std::optional<LumaGrid> grid;
    if (waited) grid = capture_->lumaGrid(calibrationGridWidth);
    if (!grid) {
      runEnded();
      co_return;
    }
    frames.push_back(std::move(*grid));
  }
  driver.hover(OrientationCalibrator::rest.x, OrientationCalibrator::rest.y);

  const auto candidates = PanelOrientations::candidates(size);
  Log::app().notice("Calibration scores: {}", formatPeaks(OrientationCalibrator::peaks(*base, frames)));
  const auto decided = OrientationCalibrator::decide(*base, frames, candidates);
  if (decided) {
    orientation_.set(*decided);
    platform_.settings.setOrientation(*decided, size.width > size.height);
    Log::app().notice("Orientation calibrated: {}", PanelOrientations::rawValue(*decided));
    if (reportFailure) showToast("Orientation du pointeur détectée");
  } else {
    Log::app().notice("Orientation calibration inconclusive, keeping {}",
                      PanelOrientations::rawValue(orientation_.get()));
    if (reportFailure) showToast("Pointeur non détecté : AssistiveTouch est-il activé ?");
  }
  runEnded();
}

void DeviceSession::runEnded() {
  calibrating_.set(false);
  turnWatch_.reset();  // the probes moved the pointer; the picture now is the reference
  turnRun_ = {};
  sendHeldPress();
}

bool DeviceSession::holdingPresses() const {
  return calibrating_.get() || turnWatch_.turning() || !turnRun_.isDone();
}

void DeviceSession::sendHeldPress() {
  const auto held = std::exchange(heldPress_, std::nullopt);
  if (!held || stopped_ || !isReady()) return;
  noteInput();
  drive(held->down, &HIDInputDriver::touchDown);
  pressSent_ = true;
  if (held->dragged) drive(*held->dragged, &HIDInputDriver::touchMove);
  if (held->up) {
    drive(*held->up, &HIDInputDriver::touchUp);
    pressSent_ = false;
  }
}

Task DeviceSession::turnWatchProcedure() {
  while (!stopped_) {
    const bool waited = co_await delay(turnSampleInterval);
    if (!waited || stopped_) co_return;
    const CGSize size = videoSize_.get();
    // Only a landscape picture can turn without changing size; nothing is watched while a
    // run is due or under way. A held button is watched too: a turn then runs on the release.
    const bool watching = capture_ && isReady() && size.width > size.height && !calibrating_.get() &&
                          calibration_.isDone() && !runAfterRelease_ && platform_.settings.autoOrientation();
    std::optional<LumaGrid> grid;
    if (watching) grid = capture_->lumaGrid(turnGridWidth);
    if (!grid) {
      turnWatch_.reset();
    } else {
      const bool quiet = !lastInput_ || platform_.main.now() - *lastInput_ > toDuration(turnInputQuiet);
      if (turnWatch_.sample(std::move(*grid), quiet)) {
        Log::app().info("The picture settled after a whole-screen change; calibrating again");
        scheduleCalibration(0);
        turnRun_ = calibration_;
      }
    }
    // A press held for a turn that was not one, or for a run that did not start, goes out.
    if (heldPress_ && !holdingPresses()) sendHeldPress();
  }
}

void DeviceSession::rotatePointer() {
  const PanelOrientation turned = PanelOrientations::nextQuarterTurn(orientation_.get());
  orientation_.set(turned);
  platform_.settings.setOrientation(turned, isLandscape());
  showToast("Pointeur tourné d'un quart de tour");
}

// MARK: WebDriverAgent channel

// The agent's client belongs to the session alone: a request in flight never keeps it (and its
// threads, which answer on the main executor) alive past the session. The starters below use
// it only while the session is held, and what answers touches nothing but the task.

Task DeviceSession::startControl() {
  control_.set(ControlState::connecting("Recherche de l'iPhone sur USB…"));
  const UsbmuxClient client = usbmux_;
  const UsbmuxClient* daemon = &client;
  auto list = [daemon] { return daemon->listDevices(); };
  UsbmuxResult<std::vector<UsbmuxDevice>> devices = co_await blocking(platform_.background, list);
  if (stopped_) co_return;
  // No daemon: say so, and ask again until one answers (udev or systemd may start it).
  while (!devices.ok() && devices.error().daemonAbsent()) {
    const ControlState notRunning = ControlState::off(std::string(HostTexts::usbmuxdNotRunning));
    if (control_.get() != notRunning) {
      Log::usbmux().error("usbmuxd is not running: {}", devices.error().description());
      control_.set(notRunning);
    }
    co_await delay(usbmuxdRetryInterval);
    const bool cancelled = co_await isCancelled();
    if (cancelled || stopped_) co_return;
    devices = co_await blocking(platform_.background, list);
    if (stopped_) co_return;
  }
  if (!devices.ok()) {
    Log::usbmux().error("Device list failed: {}", devices.error().description());
    control_.set(ControlState::off(std::string(HostTexts::usbmuxdUnreachable)));
    co_return;
  }
  const auto device = Validation::match(deviceID_, devices.value());
  if (!device) {
    control_.set(ControlState::off("iPhone non trouvé sur USB. Déverrouillez-le et touchez « Se fier »."));
    co_return;
  }
  udid_ = device->udid;

  // The daemon's going is noticed through a listener's connection, so that control never
  // reads ready over a dead daemon.
  auto listen = [daemon] { return daemon->listen(); };
  const UsbmuxResult<int> listening = co_await blocking(platform_.background, listen);
  if (stopped_) {
    if (listening.ok()) ::close(listening.value());
    co_return;
  }
  if (usbmuxWatch_) usbmuxWatch_->stop();
  usbmuxWatch_.reset();
  if (listening.ok()) {
    Executor* main = &platform_.main;
    std::weak_ptr<DeviceSession> weak = weak_from_this();
    usbmuxWatch_ = UsbmuxWatch::start(listening.value(), [main, weak] {
      main->post([weak] {
        if (auto session = weak.lock()) session->usbmuxdWentAway();
      });
    });
  } else {
    Log::usbmux().error("Listen failed: {}", listening.error().description());
  }

  // A fresh forwarder on every attempt: one whose listener died is replaced by a retry.
  auto forwarder = PortForwarder::create(
      [client, deviceID = device->deviceID] { return client.connect(deviceID, wdaPort); });
  const auto port = forwarder->start();
  if (!port.ok()) {
    Log::usbmux().error("Forwarder failed: {}", port.error().description());
    control_.set(ControlState::failed("Redirection de port impossible."));
    co_return;
  }
  if (forwarder_) forwarder_->stop();
  forwarder_ = forwarder;
  wda_ = std::make_shared<WDAClient>("http://127.0.0.1:" + std::to_string(port.value()));

  auto probe = readinessProbe(wda_.get(), &platform_.main);
  const bool ready = co_await completion<bool>(probe);
  if (stopped_) co_return;
  if (ready) {
    controlTask_ = openSession().start(platform_.main, weak_from_this());
  } else if (platform_.settings.autoLaunch()) {
    controlTask_ = launchWDA(device->udid).start(platform_.main, weak_from_this());
  } else {
    control_.set(ControlState::off(
        "Contrôle désactivé. Lancez WebDriverAgent ou activez le lancement auto dans les Préférences."));
  }
}

void DeviceSession::usbmuxdWentAway() {
  if (stopped_ || mode_ != ControlMode::webDriverAgent) return;
  Log::usbmux().error("usbmuxd closed the listening connection");
  if (usbmuxWatch_) usbmuxWatch_->stop();
  usbmuxWatch_.reset();
  // Its tunnels went with it: not ready, nothing goes out until a new daemon gave new ones
  // (the next attempt replaces the forwarder and the agent's client).
  controlTask_.cancel();
  control_.set(ControlState::off(std::string(HostTexts::usbmuxdNotRunning)));
  controlTask_ = startControl().start(platform_.main, weak_from_this());
}

Task DeviceSession::openSession() {
  if (!wda_) co_return;
  WDAClient* agent = wda_.get();
  Executor* main = &platform_.main;
  auto open = [agent, main](auto done) {
    agent->createSession(*main, [done](WDAResult<std::string> result) mutable { done(std::move(result)); });
  };
  const WDAResult<std::string> created = co_await completion<WDAResult<std::string>>(open);
  if (stopped_) co_return;
  if (!created.ok()) {
    control_.set(ControlState::failed("Session WebDriverAgent impossible : " + describe(created.failure())));
    co_return;
  }
  auto measure = [agent, main](auto done) {
    agent->windowSize(*main, [done](WDAResult<CGSize> result) mutable { done(std::move(result)); });
  };
  const WDAResult<CGSize> size = co_await completion<WDAResult<CGSize>>(measure);
  if (stopped_) co_return;
  if (!size.ok()) {
    control_.set(ControlState::failed("Session WebDriverAgent impossible : " + describe(size.failure())));
    co_return;
  }
  deviceSize_.set(size.value());
  control_.set(ControlState::ready());
  Log::app().info("Control ready");
}

Task DeviceSession::launchWDA(std::string udid) {
  const std::optional<std::string> command = platform_.settings.wdaLaunchCommand();
  // An empty command: the user starts the agent; the session only waits for it to answer.
  const bool byHand = command && command->empty();
  Executor* main = &platform_.main;
  if (byHand) {
    control_.set(ControlState::connecting("En attente de WebDriverAgent : lancez-le sur l'iPhone…"));
  } else {
    const std::string teamID = platform_.settings.teamID();
    const auto words = WDALaunchCommand::split(command.value_or(runner_->defaultCommandLine()));
    if (words && WDALaunchCommand::uses(*words, WDALaunchCommand::teamIDField) && teamID.empty()) {
      control_.set(ControlState::off(
          "Vidéo seule. Renseignez votre Team ID Apple dans les Préférences pour activer le contrôle."));
      co_return;
    }
    control_.set(ControlState::connecting("Lancement de WebDriverAgent (30 à 90 s la première fois)…"));
    // Only the latest launch may fail the session: a process this launch replaced still
    // reports its exit.
    const std::uint64_t launch = ++launchCount_;
    std::weak_ptr<DeviceSession> weak = weak_from_this();
    const auto refused = runner_->launch(command, WDALaunchValues{udid, teamID, platform_.settings.wdaPath()},
                                         [weak, main, launch](std::int32_t status, std::string tail) {
                                           main->post([weak, launch, status, tail = std::move(tail)] {
                                             if (auto session = weak.lock()) {
                                               if (session->launchCount_ == launch) session->wdaExited(status, tail);
                                             }
                                           });
                                         });
    if (refused) {
      control_.set(ControlState::failed(describe(*refused)));
      co_return;
    }
  }

  const Instant deadline = platform_.main.now() + toDuration(launchTimeout);
  double pause = firstLaunchPause;
  while (platform_.main.now() < deadline) {
    if (stopped_ || control_.get().kind() == ControlState::Case::failed) co_return;
    if (wda_) {
      auto probe = readinessProbe(wda_.get(), main);
      const bool ready = co_await completion<bool>(probe);
      if (stopped_) co_return;
      if (ready) {
        controlTask_ = openSession().start(platform_.main, weak_from_this());
        co_return;
      }
    }
    co_await delay(pause);  // an interrupted pause counts as done
    const bool cancelled = co_await isCancelled();
    if (cancelled) co_return;
    // Once the launcher says the agent's server is up, it is asked again at once each time.
    pause = runner_->announcedReady() ? firstLaunchPause : std::min(2 * pause, longestLaunchPause);
  }
  if (byHand) {
    control_.set(ControlState::failed(
        "WebDriverAgent ne répond pas après 120 s. Lancez-le sur l'iPhone (par exemple avec « ios runwda »), puis "
        "cliquez sur Réessayer."));
    co_return;
  }
  control_.set(ControlState::failed("WebDriverAgent ne répond pas après 120 s. " +
                                    WDARunner::diagnose(runner_->tail(diagnosedLines))));
}

void DeviceSession::wdaExited(std::int32_t status, const std::string& tail) {
  if (isReady()) return;
  control_.set(ControlState::failed(WDARunner::diagnose(tail) + " (code " + std::to_string(status) + ")"));
}

void DeviceSession::perform(Action action) {
  if (!isReady() || !wda_) return;
  performProcedure(std::move(action)).start(platform_.main, weak_from_this());
}

Task DeviceSession::performProcedure(Action action) {
  WDAClient* agent = wda_.get();
  Executor* main = &platform_.main;
  const Action* act = &action;
  auto run = [agent, main, act](auto done) {
    (*act)(*agent, *main, [done](WDAResult<WDAClient::Done> result) mutable { done(std::move(result)); });
  };
  const WDAResult<WDAClient::Done> result = co_await completion<WDAResult<WDAClient::Done>>(run);
  if (!result.ok()) {
    Log::wda().error("Action failed: {}", describe(result.failure()));
    showToast("Action non exécutée sur l'iPhone");
  }
}

void DeviceSession::handle(const Gesture& gesture) {
  if (mode_ != ControlMode::webDriverAgent) return;
  if (const auto* tap = std::get_if<Gesture::Tap>(&gesture.value)) {
    const CGPoint at = tap->position;
    perform([at](WDAClient& client, Executor& replyOn, auto done) { client.tap(at, replyOn, std::move(done)); });
  } else if (const auto* hold = std::get_if<Gesture::LongPress>(&gesture.value)) {
    const CGPoint at = hold->position;
    const double duration = hold->duration;
    perform([at, duration](WDAClient& client, Executor& replyOn, auto done) {
      client.touchAndHold(at, duration, replyOn, std::move(done));
    });
  } else if (const auto* drag = std::get_if<Gesture::Drag>(&gesture.value)) {
    const Gesture::Drag move = *drag;
    perform([move](WDAClient& client, Executor& replyOn, auto done) {
      client.drag(move.from, move.to, move.pressDuration, replyOn, std::move(done));
    });
  }
}

void DeviceSession::typeText(std::string text) {
  if (mode_ != ControlMode::webDriverAgent || !isReady() || text.empty()) return;
  batcher()->append(std::move(text));
}

std::shared_ptr<TextBatcher> DeviceSession::batcher() {
  if (!batcher_) {
    std::weak_ptr<DeviceSession> weak = weak_from_this();
    batcher_ = TextBatcher::create(textBatchInterval, platform_.main, [weak](std::string text) {
      auto session = weak.lock();
      if (!session) return;
      session->perform([text = std::move(text)](WDAClient& client, Executor& replyOn, auto done) {
        client.keys(text, replyOn, std::move(done));
      });
    });
  }
  return batcher_;
}

}  // namespace vantel

// MARK: Paste

namespace vantel {

void DeviceSession::paste(std::string text) {
  if (pasteStop_) return showToast("Un collage est en cours : Échap l'arrête.");
  if (demoImage_) return showToast("Collage impossible en démonstration.");
  if (!isReady()) return showToast("Collage impossible : le contrôle de l'iPhone n'est pas prêt.");
  if (text.empty()) return showToast("Le presse-papiers ne contient pas de texte.");
  noteInput();
  if (mode_ == ControlMode::bluetooth) {
    pasteKeys(std::move(text));
  } else {
    pasteText(std::move(text));
  }
}

void DeviceSession::pasteKeys(std::string text) {
  const auto layout = platform_.keyboardLayout ? platform_.keyboardLayout() : std::nullopt;
  if (!layout) return showToast("Collage impossible : la disposition du clavier est inconnue.");
  const auto table = KeyboardLayouts::keys(*layout);
  if (!table) {
    return showToast("Collage impossible : Vantel ne connaît pas les touches de la disposition " +
                     KeyboardLayouts::name(*layout) + ".");
  }
  PastePlan plan = PastePlanner::plan(*table, text);
  if (plan.strokes.empty() && plan.untypable.empty()) return showToast("Le presse-papiers ne contient pas de texte.");
  if (!plan.untypable.empty()) showToast(KeyboardLayouts::pasteWarning(plan.untypable, *layout));
  if (plan.strokes.empty()) return;
  // A paste of more than a second says how to stop it.
  if (plan.untypable.empty() && double(plan.strokes.size()) * bluetooth_->driver().step() > 1) {
    showToast("Collage en cours : Échap l'arrête.");
  }
  Log::app().info("Pasting {} characters as {} keys ({} characters skipped)", plan.characters, plan.strokes.size(),
                  plan.untypable.size());
  auto stop = std::make_shared<std::atomic<bool>>(false);
  pasteStop_ = stop;
  pasting_.set(true);
  std::weak_ptr<DeviceSession> weak = weak_from_this();
  Executor* main = &platform_.main;
  const std::size_t total = plan.strokes.size();
  bluetooth_->driver().type(std::move(plan.strokes), stop, [weak, main, stop, total](std::size_t typed) {
    main->post([weak, stop, typed, total] {
      if (auto session = weak.lock()) session->pasteEnded(stop, typed, total);
    });
  });
}

void DeviceSession::pasteText(std::string text) {
  auto chunks = PastePlanner::textChunks(text, pasteChunkCharacters);
  if (chunks.empty()) return showToast("Le presse-papiers ne contient pas de texte.");
  const auto last = TextCharacters::split(chunks.back());
  const std::size_t characters = (chunks.size() - 1) * pasteChunkCharacters + (last ? last->size() : 0);
  Log::app().info("Pasting {} characters of text in {} pieces", characters, chunks.size());
  if (chunks.size() > 1) showToast("Collage en cours : Échap l'arrête.");
  auto stop = std::make_shared<std::atomic<bool>>(false);
  pasteStop_ = stop;
  pasting_.set(true);
  pasteTask_ = pasteProcedure(std::move(chunks), stop).start(platform_.main, weak_from_this());
}

Task DeviceSession::pasteProcedure(std::vector<std::string> chunks, std::shared_ptr<std::atomic<bool>> stop) {
  std::size_t sent = 0;
  for (std::string& chunk : chunks) {
    if (stop->load() || stopped_ || !isReady() || !wda_) break;
    std::shared_ptr<WDAClient> agent = wda_;
    Executor* main = &platform_.main;
    auto send = [agent, main, piece = std::exchange(chunk, std::string())](auto done) mutable {
      agent->keys(std::move(piece), *main,
                  [done](WDAResult<WDAClient::Done> result) mutable { done(std::move(result)); });
    };
    const WDAResult<WDAClient::Done> result = co_await completion<WDAResult<WDAClient::Done>>(send);
    if (!result.ok()) {
      Log::wda().error("Action failed: {}", describe(result.failure()));
      showToast("Action non exécutée sur l'iPhone");
      break;
    }
    ++sent;
  }
  pasteEnded(stop, sent, chunks.size());
}

void DeviceSession::pasteEnded(const std::shared_ptr<std::atomic<bool>>& stop, std::size_t typed, std::size_t total) {
  if (pasteStop_ != stop) return;
  pasteStop_.reset();
  pasting_.set(false);
  Log::app().info("Paste ended: {} of {} sent", typed, total);
}

void DeviceSession::stopPaste() {
  if (!pasteStop_ || pasteStop_->exchange(true)) return;
  Log::app().info("Paste stopped");
  showToast("Collage arrêté");
}

}  // namespace vantel
