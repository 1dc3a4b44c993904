#pragma once
// Everything the application does for the selected iPhone: its video, the chosen control
// channel (Bluetooth HID or WebDriverAgent), the states the windows show, short feedback
// messages, screenshots, the routing of every input, and the pointer-orientation calibration.
//
// Lives on the main executor: every operation below is called there, every callback and
// procedure it starts comes back there, and every one of them holds the session weakly
// (the short toast and nudge procedures hold it until they end).

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/app_settings.hpp"
#include "app/bluetooth_control.hpp"
#include "app/control_mode.hpp"
#include "app/control_state.hpp"
#include "app/keyboard_layout.hpp"
#include "app/turn_watch.hpp"
#include "app/video_state.hpp"
#include "app/wda_runner.hpp"
#include "capture/capture_controller.hpp"
#include "capture/capture_platform.hpp"
#include "core/geometry/geometry.hpp"
#include "core/image/rgb_image.hpp"
#include "core/input/gesture.hpp"
#include "core/input/text_batcher.hpp"
#include "core/input/wheel_accumulator.hpp"
#include "core/orientation/panel_orientation.hpp"
#include "core/runtime/clock.hpp"
#include "core/runtime/executor.hpp"
#include "core/runtime/observable.hpp"
#include "core/runtime/task.hpp"
#include "core/usbmux/port_forwarder.hpp"
#include "core/usbmux/usbmux_client.hpp"
#include "core/usbmux/usbmux_watch.hpp"
#include "core/wda/wda_client.hpp"

namespace vantel {

class DeviceSession : public std::enable_shared_from_this<DeviceSession> {
 public:
  // What the session runs on and reaches the system through; the application model gives
  // every session the same one.
  struct Platform {
    Executor& main;
    // Blocking work (the usbmux daemon, PNG encoding, file writes) runs here.
    Executor& background;
    std::shared_ptr<CapturePlatform> capture;
    AppSettings& settings;
    std::string usbmuxSocketPath = UsbmuxClient::defaultSocketPath();
    const WallClock& wallClock = SystemWallClock::shared();
    // Screenshots are written here.
    std::string picturesDirectory;
    // Screen recordings are written here.
    std::string videosDirectory;
    // Shows a written file to the user; may do nothing.
    std::function<void(const std::string& path)> revealFile;
    // The build tool WDARunner starts.
    std::string wdaBuildTool = std::string(WDARunner::buildTool);
    // Whether key codes come from an ISO keyboard. Linux key events are positional and
    // match an ANSI keyboard, so the shell gives false.
    bool isoKeyboard = false;
    // The desktop's keyboard layout now; none, or a function giving none, when unknown.
    std::function<std::optional<KeyboardLayout>()> keyboardLayout = {};
    // The capture controller's queues; none gives it its own two threads.
    Executor* captureSessionQueue = nullptr;
    Executor* captureFrameQueue = nullptr;
  };

  // An action of the WebDriverAgent channel: starts one client call whose outcome goes to
  // `done` on `replyOn`.
  using Action = std::function<void(WDAClient& client, Executor& replyOn,
                                    WDAClient::Completion<WDAClient::Done> done)>;

  static constexpr double toastDuration = 2.5;
  static constexpr double nudgeDuration = 0.22;
  static constexpr double textBatchInterval = 0.04;
  // Pasted text goes to the agent in pieces it types well inside its request time-out (it
  // types some 60 characters a second), and a stop takes effect between them.
  static constexpr std::size_t pasteChunkCharacters = 200;
  static constexpr double wheelPointsPerTick = 12;
  static constexpr std::uint16_t wdaPort = 8100;
  static constexpr double readinessTimeout = 2;
  static constexpr double launchTimeout = 120;
  static constexpr std::int64_t calibrationGridWidth = 160;
  // The pointer entering the view starts a run only when the last one is older than this.
  static constexpr double calibrationMinimumAge = 20;
  // How often the picture is sampled in landscape to notice a turn to the other landscape,
  // at what width, and how long after the user's own input a change is put down to it.
  static constexpr double turnSampleInterval = 0.1;
  static constexpr std::int64_t turnGridWidth = 24;
  static constexpr double turnInputQuiet = 1;
  // How often the usbmux daemon is asked again while it is not running.
  static constexpr double usbmuxdRetryInterval = 2;
  static constexpr const char* decodingFellBehind =
      "Le décodage ne suit pas : images sautées jusqu'à la prochaine image clé.";

  // `demoImage` present makes a demo session: that picture instead of video, nothing started.
  static std::shared_ptr<DeviceSession> create(std::string deviceID, std::string name,
                                               std::shared_ptr<BluetoothControl> bluetooth, ControlMode mode,
                                               std::optional<RGBImage> demoImage, Platform platform);
  ~DeviceSession();
  DeviceSession(const DeviceSession&) = delete;
  DeviceSession& operator=(const DeviceSession&) = delete;

  const std::string& deviceID() const { return deviceID_; }
  const std::string& name() const { return name_; }
  ControlMode mode() const { return mode_; }
  bool isDemo() const { return demoImage_.has_value(); }
  const std::optional<RGBImage>& demoImage() const { return demoImage_; }
  bool isoKeyboard() const { return platform_.isoKeyboard; }
  // The application's shared peripheral and HID driver; the screen view sends key reports
  // through `bluetooth().driver()`.
  BluetoothControl& bluetooth() { return *bluetooth_; }
  // The video of this device (its latest frame feeds the screen view).
  const std::shared_ptr<CaptureController>& capture() const { return capture_; }
  // The phone's UDID once usbmux found it (WebDriverAgent channel).
  const std::optional<std::string>& udid() const { return udid_; }
  // When the last calibration run started (the main executor's clock); none before the first.
  const std::optional<Instant>& lastCalibration() const { return lastCalibration_; }

  // What the windows watch. All are set on the main executor.
  Observable<VideoState>& video() { return video_; }
  Observable<ControlState>& control() { return control_; }
  // Pixels of the video frames; 0 x 0 until the first one.
  Observable<CGSize>& videoSize() { return videoSize_; }
  // The phone's screen in points as WebDriverAgent reports it; 0 x 0 on the Bluetooth channel.
  Observable<CGSize>& deviceSize() { return deviceSize_; }
  Observable<double>& fps() { return fps_; }
  // How the video's own decoding goes, about once a second; none where the platform does not
  // decode (a capture card gives pictures).
  Observable<std::optional<DecodingStats>>& decoding() { return decoding_; }
  Observable<std::optional<std::string>>& toast() { return toast_; }
  Observable<PanelOrientation>& orientation() { return orientation_; }
  Observable<bool>& calibrating() { return calibrating_; }
  Observable<bool>& bannerNudge() { return bannerNudge_; }
  // A paste is being typed; Escape stops it.
  Observable<bool>& pasting() { return pasting_; }
  // The warning about typed text the keyboard layout cannot represent; none until then.
  Observable<std::optional<std::string>>& keyboardWarning() { return keyboardWarning_; }
  // When the recording under way began (the main executor's clock); none when none runs.
  Observable<std::optional<Instant>>& recordingSince() { return recordingSince_; }

  // Lifecycle: start once, stop once before the session is dropped.
  void start();
  void stop();
  void retryControl();

  // Feedback.
  void screenshot();
  // Starts recording the screen into the videos folder, or stops the recording under way; how
  // it ended is told in a toast.
  void toggleRecording();
  void showToast(std::string message);
  void refreshDeviceSize();

  // Bluetooth channel. Points are normalized to the video picture, (0, 0) top-left.
  void pointerDown(CGPoint point);
  void pointerDragged(CGPoint point);
  void pointerUp(CGPoint point);
  void pointerHover(CGPoint point);
  // The pointer entered the screen view: a calibration run when the last one is old.
  void pointerEntered();
  // Focus left the screen view: the scroll remainders are forgotten.
  void resetWheel() { wheel_.reset(); }
  void scroll(double dx, double dy, bool precise);
  void modifiersChanged(std::uint16_t keyCode, std::uint64_t rawFlags);
  // Text a key typed on this computer (Bluetooth channel). The first character the desktop's
  // layout cannot type is named once, in a toast and in keyboardWarning(): the phone receives
  // key positions, and will not type it.
  void checkTypedText(const std::string& text);
  // Focus left the view: every key and the button are let go; a run waiting for the release
  // starts.
  void releaseAll();

  // Both channels.
  void home();
  void lock();
  void volumeUp();
  void volumeDown();

  // WebDriverAgent channel. Gesture points are device points.
  void handle(const Gesture& gesture);
  // Typed text, batched; dropped while control is not ready.
  void typeText(std::string text);
  void perform(Action action);

  // Types `text` (this computer's clipboard, read at the command) into the phone: over
  // Bluetooth as the strokes of the phone's layout, which the user sets to this computer's,
  // paced by the driver, the characters it cannot type named in a toast and skipped; to the
  // agent as text, in pieces. The text is kept only until it is typed and never logged.
  // Nothing happens, and a toast says why, while control is not ready, for no text, or while
  // a paste runs.
  void paste(std::string text);
  // Stops the paste under way after the key or piece being typed; nothing stays held.
  void stopPaste();

  // Calibration (Bluetooth channel). A run the user asked for reports its outcome as a toast.
  TaskHandle calibrate(bool reportFailure);
  void rotatePointer();

 private:
  DeviceSession(std::string deviceID, std::string name, std::shared_ptr<BluetoothControl> bluetooth,
                ControlMode mode, std::optional<RGBImage> demoImage, Platform platform);
  void installCaptureCallbacks();

  Task startProcedure();
  void videoSizeChanged(CGSize size);
  Task toastProcedure(std::string message);
  Task nudgeProcedure();
  Task screenshotProcedure();
  void recordingEnded(const MovieRecordingEnd& end);
  Task deviceSizeProcedure();

  void startBluetooth();
  void refreshBluetoothState();
  bool isReady() const;
  bool isLandscape() const;
  void drive(CGPoint videoPoint, void (HIDInputDriver::*move)(double, double));
  void noteInput() { lastInput_ = platform_.main.now(); }
  // The button went up: a run that waited for it starts now.
  void pressEnded();
  // Every exit of a run that set `calibrating_`: the press made during the run goes out.
  void runEnded();
  // Presses wait while a run is under way, and while the picture turns until the run that
  // follows it has ended.
  bool holdingPresses() const;
  void sendHeldPress();
  // Watches the landscape picture for a turn to the other landscape, while control is up.
  Task turnWatchProcedure();

  void scheduleCalibration(double delay);
  // Waits `after` first when given (an automatic run, cancellable until its end).
  Task calibrationRun(std::optional<double> after, bool reportFailure);

  Task startControl();
  // The daemon closed our listener's connection: it stopped or died.
  void usbmuxdWentAway();
  Task openSession();
  Task launchWDA(std::string udid);
  void wdaExited(std::int32_t status, const std::string& tail);
  Task performProcedure(Action action);
  std::shared_ptr<TextBatcher> batcher();
  void pasteKeys(std::string text);
  void pasteText(std::string text);
  Task pasteProcedure(std::vector<std::string> chunks, std::shared_ptr<std::atomic<bool>> stop);
  void pasteEnded(const std::shared_ptr<std::atomic<bool>>& stop, std::size_t typed, std::size_t total);

  const std::string deviceID_;
  const std::string name_;
  const ControlMode mode_;
  const std::optional<RGBImage> demoImage_;
  Platform platform_;
  std::shared_ptr<BluetoothControl> bluetooth_;
  std::shared_ptr<CaptureController> capture_;
  UsbmuxClient usbmux_;
  std::shared_ptr<PortForwarder> forwarder_;
  std::shared_ptr<UsbmuxWatch> usbmuxWatch_;
  std::shared_ptr<WDAClient> wda_;
  std::shared_ptr<WDARunner> runner_;
  std::optional<std::string> udid_;
  std::shared_ptr<TextBatcher> batcher_;
  // Set to stop the paste under way; none when none runs.
  std::shared_ptr<std::atomic<bool>> pasteStop_;
  TaskHandle pasteTask_;
  std::vector<Subscription> cancellables_;
  WheelAccumulator wheel_{wheelPointsPerTick};
  TaskHandle calibration_;
  // The newest step of bringing WebDriverAgent control up.
  TaskHandle controlTask_;
  std::uint64_t launchCount_ = 0;
  std::optional<Instant> lastCalibration_;
  bool stopped_ = false;
  // Decoding fell behind and the user was told; once a session is enough.
  bool toldFellBehind_ = false;
  // A press went to the phone and its release has not.
  bool pressSent_ = false;
  // A press made during a run: sent when the run ends, with its drag and release if they
  // came too, in the orientation the run found.
  struct HeldPress {
    CGPoint down;
    std::optional<CGPoint> dragged;
    std::optional<CGPoint> up;
  };
  std::optional<HeldPress> heldPress_;
  // A run that was due while a press was live; true when the user asked for it.
  std::optional<bool> runAfterRelease_;
  TurnWatch turnWatch_;
  TaskHandle turnWatchTask_;
  // The run a settled turn started.
  TaskHandle turnRun_;
  std::optional<Instant> lastInput_;

  Observable<VideoState> video_{VideoState::starting()};
  Observable<ControlState> control_{ControlState::connecting("Connexion USB…")};
  Observable<CGSize> videoSize_{};
  Observable<CGSize> deviceSize_{};
  Observable<double> fps_{0};
  Observable<std::optional<DecodingStats>> decoding_{};
  Observable<std::optional<std::string>> toast_{};
  Observable<PanelOrientation> orientation_{PanelOrientation::upright};
  Observable<bool> calibrating_{false};
  Observable<bool> bannerNudge_{false};
  Observable<std::optional<std::string>> keyboardWarning_{};
  Observable<bool> pasting_{false};
  Observable<std::optional<Instant>> recordingSince_{};
};

}  // namespace vantel
