#pragma once
// The application model on the virtual iPhone's world, on virtual time: one ManualLoop stands
// for the main thread, the background work, the peripheral's queue, capture and the phones'
// timers; the HID driver keeps its own thread with zero-length pauses, and the usbmux daemon,
// the agent and the build tool their own threads.

#include <chrono>
#include <filesystem>
#include <thread>

#include "app/app_model.hpp"
#include "core/runtime/manual_loop.hpp"
#include "core/settings/in_memory_defaults.hpp"
#include "sim/simulated_world.hpp"
#include "tests/fixtures/eventually.hpp"

namespace vantel::e2e {

class E2EWorld {
 public:
  E2EWorld() { world->setRadioOn(true); }
  ~E2EWorld() {
    model.reset();
    loop.runUntilIdle();
  }

  void useWebDriverAgent(const std::string& teamID = "ABCDE12345") {
    defaults.set("developerMode", true);
    defaults.set("controlMode", std::string("webDriverAgent"));
    defaults.set("teamID", teamID);
    defaults.set("wdaProjectPath", project());
  }

  // `capture`: another capture platform than the world's simulated one (the USB platform on the
  // world's USB bus), with its sessions started and stopped on `sessionQueue`.
  AppModel& start(std::shared_ptr<CapturePlatform> capture = nullptr, Executor* sessionQueue = nullptr) {
    AppModel::Platform platform{.capture = capture ? capture : world->sharedCapturePlatform(),
                                .radio = world->radio()->managerFactory(),
                                .main = loop,
                                .defaults = defaults,
                                .dataDirectory = "/tmp/vantel-e2e-data",
                                .picturesDirectory = "/tmp/vantel-e2e-pictures",
                                .videosDirectory = videosDirectory,
                                .usbmuxSocketPath = world->usbmuxSocketPath()};
    platform.environment = [](std::string_view) -> std::optional<std::string> { return std::nullopt; };
    platform.wdaBuildTool = world->buildToolPath();
    platform.hostName = [] { return std::optional<std::string>("Bureau de Lou"); };
    platform.background = &loop;
    platform.peripheralQueue = &loop;
    platform.captureSessionQueue = sessionQueue != nullptr ? sessionQueue : &loop;
    platform.captureFrameQueue = &loop;
    platform.hidSleep = [this](double seconds) {
      if (hidSleep) hidSleep(seconds);
    };
    platform.keyboardLayout = [this] { return keyboardLayout; };
    model = AppModel::create(std::move(platform));
    settle();
    return *model;
  }

  // A phone at one pixel per point and 10 frames per second: enough for calibration, and
  // cheap to render through long stretches of virtual time, under the sanitizers too.
  SimulatedPhone& plugIn(SimulatedPhoneOptions options = {}, double frameRate = 10) {
    if (options.screen == PhoneScreen{}) options.screen = PhoneScreen{393, 852, 1};
    options.frameRate = frameRate;
    auto& phone = world->plugIn(std::move(options));
    settle();
    return phone;
  }

  // The phone arrives on the radio during a pairing window and subscribes.
  void pair(SimulatedPhone& phone) {
    model->bluetooth().peripheral().beginPairing();
    settle();
    phone.central().connect();
    advance(0.5);
  }

  DeviceSession& session() { return *model->session().get(); }

  void settle() {
    for (int i = 0; i < 4; ++i) {
      loop.runUntilIdle();
      if (model) model->bluetooth().driver().flush();
    }
    loop.runUntilIdle();
  }
  void advance(double seconds, double step = 0.05) {
    for (double t = 0; t < seconds - 1e-9; t += step) {
      loop.advance(std::min(step, seconds - t));
      settle();
    }
  }
  // Pumps until `done` holds, within a real deadline; with a step, virtual time moves to the
  // next timer (at most `step`), never while only real threads have work.
  template <class Predicate>
  bool pumpUntil(Predicate done, double step = 0) {
    const auto deadline = std::chrono::steady_clock::now() + TestTime::scaled(std::chrono::seconds(90));
    while (std::chrono::steady_clock::now() < deadline) {
      settle();
      if (done()) return true;
      const auto next = loop.secondsToNextJob();
      if (step > 0 && next) {
        loop.advance(std::min(step, *next));
      } else {
        std::this_thread::yield();
      }
    }
    return done();
  }

  // An empty WebDriverAgent project where the runner checks for one.
  std::string project() {
    const auto path = std::filesystem::temp_directory_path() /
                      ("vantel-e2e-" + std::to_string(::getpid())) / "WebDriverAgent.xcodeproj";
    std::filesystem::create_directories(path);
    return path.string();
  }

  ManualLoop loop;
  std::unique_ptr<SimulatedWorld> world = SimulatedWorld::create(loop);
  InMemoryDefaults defaults;
  // The HID driver's pauses, on its thread; none take time unless a test says otherwise.
  std::function<void(double)> hidSleep;
  // The desktop's keyboard layout as the shell would read it; none unless a test sets one.
  std::optional<KeyboardLayout> keyboardLayout;
  // Screen recordings go here.
  std::string videosDirectory = "/tmp/vantel-e2e-videos";
  std::shared_ptr<AppModel> model;
};

// The centre of a rectangle in device points, as a normalized point of a picture of `size`.
inline CGPoint normalizedCentre(CGRect rect, CGSize size) {
  return {(rect.origin.x + rect.size.width / 2) / size.width, (rect.origin.y + rect.size.height / 2) / size.height};
}

}  // namespace vantel::e2e
