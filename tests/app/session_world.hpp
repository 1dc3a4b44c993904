#pragma once
// The application model on virtual time: one ManualLoop stands for the main thread, the
// background work, the peripheral's queue, capture and the simulated devices; the HID
// driver keeps its own thread with zero-length pauses. A small phone on the simulated radio
// and capture platform shows a dark screen with its pointer as a bright square, placed in
// the picture the way its panel lies, which is all calibration needs.

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/app_model.hpp"
#include "bluetooth/sim/simulated_radio.hpp"
#include "capture/sim/sim_capture_platform.hpp"
#include "core/hid/hid_report_map.hpp"
#include "core/runtime/manual_loop.hpp"
#include "core/settings/in_memory_defaults.hpp"
#include "tests/fixtures/bluetooth/peripheral_harness.hpp"
#include "tests/fixtures/image/test_frames.hpp"

namespace vantel::testing_support {

// The dark screen, the pointer drawn where the panel puts it.
class ScreenPhone {
 public:
  ScreenPhone(std::int32_t width, std::int32_t height) : width_(width), height_(height) {}

  void attach(std::shared_ptr<SimulatedCentral> central) {
    std::lock_guard lock(mutex_);
    phone_ = std::make_shared<Phone>(std::move(central));
  }
  Phone& phone() { return *phone_; }
  void setPanel(PanelOrientation panel) {
    std::lock_guard lock(mutex_);
    panel_ = panel;
  }
  void setPointerVisible(bool visible) {
    std::lock_guard lock(mutex_);
    pointerVisible_ = visible;
  }
  void setSize(std::int32_t width, std::int32_t height) {
    std::lock_guard lock(mutex_);
    width_ = width;
    height_ = height;
  }

  // The pointer's last panel position from the absolute-pointer reports the phone received.
  std::optional<CGPoint> pointer() const {
    std::shared_ptr<Phone> phone;
    {
      std::lock_guard lock(mutex_);
      phone = phone_;
    }
    if (!phone) return std::nullopt;
    const auto reports = phone->reports(HIDReportID::absolutePointer);
    if (reports.empty()) return std::nullopt;
    const auto& r = reports.back();
    const double max = HIDReportMap::absoluteMax;
    return CGPoint{(r[1] | (r[2] << 8)) / max, (r[3] | (r[4] << 8)) / max};
  }

  SampleBuffer frame() const {
    PanelOrientation panel;
    bool visible;
    std::int32_t width, height;
    {
      std::lock_guard lock(mutex_);
      panel = panel_;
      visible = pointerVisible_;
      width = width_;
      height = height_;
    }
    std::optional<CGPoint> at;
    if (visible) {
      if (const auto p = pointer()) at = PanelOrientations::videoPoint(panel, *p);
    }
    const double side = width / 20.0;
    return SampleBuffer::of(TestFrames::bgra(width, height, [&](std::int32_t x, std::int32_t y) {
      const bool lit = at && std::abs(x - at->x * width) < side && std::abs(y - at->y * height) < side;
      const std::uint8_t v = lit ? 230 : 20;
      return TestFrames::BGRA{v, v, v};
    }));
  }

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<Phone> phone_;
  PanelOrientation panel_ = PanelOrientation::upright;
  bool pointerVisible_ = true;
  std::int32_t width_;
  std::int32_t height_;
};

class SessionWorld {
 public:
  explicit SessionWorld(std::map<std::string, std::string> environment = {})
      : environment_(std::move(environment)),
        pictures_(std::filesystem::temp_directory_path() /
                  ("vantel-session-" + std::to_string(::getpid()) + "-" + std::to_string(++counter()))) {
    radio->setState(ManagerState::poweredOn);
  }
  ~SessionWorld() {
    model.reset();
    loop.runUntilIdle();
    std::error_code ignored;
    std::filesystem::remove_all(pictures_, ignored);
  }

  AppModel::Platform platform() {
    AppModel::Platform p{.capture = capture,
                         .radio = radio->managerFactory(),
                         .main = loop,
                         .defaults = defaults,
                         .dataDirectory = "/tmp/vantel-data",
                         .picturesDirectory = pictures_.string(),
                         .wallClock = wallClock};
    p.revealFile = [this](const std::string& path) { revealed.push_back(path); };
    p.usbmuxSocketPath = usbmuxSocketPath;
    p.environment = [this](std::string_view name) -> std::optional<std::string> {
      const auto it = environment_.find(std::string(name));
      if (it == environment_.end()) return std::nullopt;
      return it->second;
    };
    p.demoImage = [](bool landscape) -> std::optional<RGBImage> {
      const std::int32_t w = landscape ? 24 : 12, h = landscape ? 12 : 24;
      return RGBImage{w, h, std::vector<std::uint8_t>(std::size_t(w) * h * 3, 90)};
    };
    p.wdaBuildTool = wdaBuildTool;
    p.hostName = [] { return std::optional<std::string>("Bureau de Lou"); };
    p.background = &loop;
    p.peripheralQueue = &loop;
    p.captureSessionQueue = &loop;
    p.captureFrameQueue = &loop;
    p.hidSleep = [](double) {};
    return p;
  }

  AppModel& start() {
    model = AppModel::create(platform());
    settle();
    return *model;
  }

  // Plugs a phone showing `screen` at 10 frames per second.
  std::shared_ptr<SimCaptureDevice> plug(const std::string& id, std::shared_ptr<ScreenPhone> screen,
                                         const std::string& name = "iPhone de Lou") {
    return capture->plug({id, name}, SimVideo{10, [screen](Instant) { return screen->frame(); }});
  }

  // Pairs a phone on the radio during a pairing window and subscribes it to every report.
  std::shared_ptr<SimulatedCentral> pair(int number) {
    model->bluetooth().peripheral().beginPairing();
    settle();
    auto central = radio->connect(phoneIdentifier(number));
    Phone phone(central);
    for (auto kind : {HIDReportID::keyboard, HIDReportID::mouse, HIDReportID::absolutePointer, HIDReportID::consumer}) {
      phone.subscribe(kind);
    }
    settle();
    return central;
  }

  DeviceSession& session() { return *model->session().get(); }

  // Runs what is due and lets the driver's thread produce its reports, until all is quiet.
  void settle() {
    for (int i = 0; i < 4; ++i) {
      loop.runUntilIdle();
      if (model) model->bluetooth().driver().flush();
    }
    loop.runUntilIdle();
  }
  // Moves virtual time in small steps, letting the driver keep up.
  void advance(double seconds, double step = 0.05) {
    for (double t = 0; t < seconds - 1e-9; t += step) {
      loop.advance(std::min(step, seconds - t));
      settle();
    }
  }

  ManualLoop loop;
  ManualWallClock wallClock{WallInstant(std::chrono::seconds(1'741'943'107))};
  InMemoryDefaults defaults;
  std::shared_ptr<SimulatedRadio> radio = SimulatedRadio::create();
  std::shared_ptr<SimCapturePlatform> capture = std::make_shared<SimCapturePlatform>(loop);
  std::string usbmuxSocketPath = "/nonexistent/usbmuxd";
  std::string wdaBuildTool = "/bin/false";
  std::vector<std::string> revealed;
  std::shared_ptr<AppModel> model;

  const std::filesystem::path& pictures() const { return pictures_; }

 private:
  static int& counter() {
    static int n = 0;
    return n;
  }
  std::map<std::string, std::string> environment_;
  std::filesystem::path pictures_;
};

}  // namespace vantel::testing_support
