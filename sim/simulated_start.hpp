#pragma once
// `vantel --simulate`: before the application starts, a simulated world with one virtual
// iPhone plugged in, on its own queue. The application then finds the phone where it finds a
// real one: the usbmux socket through USBMUXD_SOCKET_ADDRESS, and the world's capture platform
// and radio through `active()` where the shell chooses its platforms.
//
// `--simulate=usb` sends the picture as a real phone does, H.264 in its USB audio/video stream;
// `--simulate=capture` makes the phone a capture device of the simulated capture platform.
// `--simulate` alone takes `defaultScreenPath`.

#include <functional>
#include <memory>

#include "core/runtime/thread_queue.hpp"
#include "sim/simulated_world.hpp"

namespace vantel {

class SimulatedStart {
 public:
  static constexpr const char* flag = "--simulate";
  // The USB path, since one core encodes the phone's full screen at well over 60 frames a second
  // (bench/sim/sim_av_bench under taskset).
  static constexpr ScreenPath defaultScreenPath = ScreenPath::usb;

  // Takes the flag out of the arguments; none when it is not there. A value other than usb or
  // capture is an error: the process stops with a line saying so.
  static std::unique_ptr<SimulatedStart> fromArguments(int& argc, char** argv);
  ~SimulatedStart();
  SimulatedStart(const SimulatedStart&) = delete;
  SimulatedStart& operator=(const SimulatedStart&) = delete;

  // The running simulation of this process, if any.
  static SimulatedStart* active();

  SimulatedWorld& world() { return *world_; }
  SimulatedPhone& phone() { return *phone_; }
  ScreenPath screenPath() const { return screenPath_; }
  // Where the application finds the phone's picture: the world's simulated capture
  // platform, or the USB capture platform on the world's USB bus, whose hot-plug is handled
  // on `main` (which must outlive it).
  std::shared_ptr<CapturePlatform> capturePlatform(Executor& main);

  // Changes made by hand (the « Simulation » menu), run on the simulation's own queue where
  // the world lives; `done` is called there with the phone's new state.
  struct PhoneState {
    bool plugged = true;
    bool locked = false;
    PhonePosture posture = PhonePosture::portrait;
  };
  using Done = std::function<void(PhoneState)>;
  void turn(Done done);
  // Unplugs the phone, or plugs it back in.
  void togglePlugged(Done done);
  // The side button: locks the phone, or unlocks it.
  void pressLock(Done done);

 private:
  explicit SimulatedStart(ScreenPath path);

  ThreadQueue queue_{"vtl.sim"};
  // The phone's video encoder, beside the rest of the phone: the phone keeps answering its
  // host and its keyboard while a picture is encoded.
  ThreadQueue encoding_{"vtl.sim.x264"};
  std::unique_ptr<SimulatedWorld> world_;
  SimulatedPhone* phone_ = nullptr;
  ScreenPath screenPath_;
};

}  // namespace vantel
