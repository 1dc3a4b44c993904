#pragma once
// A complete simulated setup in one object: one radio, one capture platform, one usbmux
// daemon socket, and any number of virtual iPhones plugged into them.
//
//   ManualLoop loop;                                  // or any Executor (the app's main loop)
//   auto world = SimulatedWorld::create(loop);
//   auto& phone = world->plugIn();                    // capture device + USB device + radio central
//   peripheral built on world->radio()->managerFactory(), discovery on world->capturePlatform(),
//   UsbmuxClient(world->usbmuxSocketPath()), WDARunner::create(world->buildToolPath());
//   phone.central().connect();                        // the iPhone arrives on the radio now,
//   phone.central().connectWhenAdvertised();          // or once the peripheral advertises
//   phone.model().events(); phone.model().screenName();
//   world->rotate(phone, PhonePosture::landscapeLeft);
//   world->unplug(phone);                             // capture and USB go together; Detached sent
//   world->setRadioOn(false);
//   world->usbmuxd().routeDevicePort(...)             // finer USB scripting, when a test needs it
//   plugIn({.screenPath = ScreenPath::usb})            // the picture over the phone's own USB
//                                                     // stream instead: world->usbBus() lists it
//
// Everything timed (the capture platform's frames and answers, the volume overlay, the
// agent's start delay, the central's setup steps) runs on the executor given here; radio
// callbacks and report decoding on the peripheral's own queue; the daemon, the agent and the
// build tool's control socket on their own threads. The world and its phones must outlive
// the peripheral and capture objects built on them.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "bluetooth/sim/simulated_radio.hpp"
#include "capture/sim/sim_capture_platform.hpp"
#include "capture/usb/memory_usb_transport.hpp"
#include "sim/phone_central.hpp"
#include "sim/phone_renderer.hpp"
#include "sim/phone_screen_stream.hpp"
#include "sim/sim_usbmuxd.hpp"
#include "sim/virtual_phone.hpp"
#include "sim/wda_agent_server.hpp"

namespace vantel {

// How the phone's WebDriverAgent behaves towards the USB tunnel to port 8100.
enum class AgentMode {
  running,    // answers at once
  absent,     // connections to 8100 are refused, and the build tool cannot start it
  startable,  // refused until the stand-in build tool starts it (after `BuildToolScript::agentDelay`)
};

// What the stand-in launcher does when WDARunner launches it for this phone: by default what
// go-ios prints while the agent comes up.
struct BuildToolScript {
  std::vector<std::string> lines{"level=info msg=\"Launching process\" bundleID=com.facebook.WebDriverAgentRunner.xctrunner",
                                 "level=info msg=\"ServerURLHere->http://0.0.0.0:8100<-ServerURLHere\""};
  // None: keeps running, as the real tool does while the agent runs, until stopped.
  std::optional<int> exitCode;
  double agentDelay = 1.0;
};

// How the phone's picture reaches the computer: as a capture device of the simulated
// capture platform, or as a real phone's does, in its USB audio/video stream (H.264).
enum class ScreenPath { capture, usb };

struct SimulatedPhoneOptions {
  std::string name = "iPhone";
  PhoneScreen screen;
  AgentMode agent = AgentMode::running;
  BuildToolScript buildTool;
  // The capture face's pixel format and rate.
  PixelFormat pixelFormat = PixelFormat::bgra;
  double frameRate = 60;
  // The hardware keyboard layout chosen in the phone's settings.
  PhoneKeyboardLayout keyboardLayout = PhoneKeyboardLayout::us;
  ScreenPath screenPath = ScreenPath::capture;
  // With ScreenPath::usb, the faults its stream shows from the first.
  PhoneStreamFaults streamFaults;
  // With ScreenPath::usb, where its pictures are encoded (PhoneStreamOptions::encoding).
  Executor* streamEncoding = nullptr;
};

// One virtual iPhone as the world plugs it in. Owned by the world; references stay valid
// until the world goes, unplugged or not.
class SimulatedPhone {
 public:
  int number() const { return number_; }
  // Serial number on USB ("00008120-..."), and the capture device's unique ID (the same hex
  // digits without the dash, upper case), which Validation::match pairs with it.
  const std::string& serialNumber() const { return serial_; }
  std::string captureUniqueID() const;
  std::int64_t deviceID() const { return deviceID_; }
  bool isPlugged() const { return plugged_; }

  VirtualPhone& model() { return *model_; }
  PhoneCentral& central() { return *central_; }
  WDAAgentServer& agent() { return *agent_; }
  const std::shared_ptr<SimCaptureDevice>& captureDevice() const { return captureDevice_; }
  // With ScreenPath::usb: the phone's end of the cable and its side of the screen stream
  // (none when x264 is missing).
  const std::shared_ptr<MemoryUsbPhone>& usbEnd() const { return usbEnd_; }
  const std::shared_ptr<PhoneScreenStream>& screenStream() const { return screenStream_; }

 private:
  friend class SimulatedWorld;
  int number_ = 0;
  std::string serial_;
  std::int64_t deviceID_ = 0;
  SimulatedPhoneOptions options_;
  std::shared_ptr<VirtualPhone> model_;
  std::shared_ptr<PhoneCentral> central_;
  std::shared_ptr<WDAAgentServer> agent_;
  std::shared_ptr<PhoneRenderer> renderer_;
  std::shared_ptr<SimCaptureDevice> captureDevice_;
  std::shared_ptr<MemoryUsbPhone> usbEnd_;
  std::shared_ptr<PhoneScreenStream> screenStream_;
  bool plugged_ = false;
};

class SimulatedWorld {
 public:
  // `executor` drives the phones' timers and the capture platform's frames.
  static std::unique_ptr<SimulatedWorld> create(Executor& executor);
  ~SimulatedWorld();
  SimulatedWorld(const SimulatedWorld&) = delete;
  SimulatedWorld& operator=(const SimulatedWorld&) = delete;

  // A new phone, plugged in (capture and USB) and within radio range but not yet connected:
  // call `central().connect()` when it should arrive.
  SimulatedPhone& plugIn(SimulatedPhoneOptions options = {});
  // Plugs an unplugged phone back in, capture and USB together.
  void plugIn(SimulatedPhone& phone);
  // Removes it from the capture list and the usbmux list (listeners get Detached, tunnels
  // are cut). Its radio link is left alone: a real phone keeps its Bluetooth.
  void unplug(SimulatedPhone& phone);
  // The user starts the phone's agent by hand (or it stops): its port is reachable over
  // usbmux, or refused again.
  void startAgent(SimulatedPhone& phone);
  void stopAgent(SimulatedPhone& phone);
  // Turns the phone; landscape postures deliver landscape frames.
  void rotate(SimulatedPhone& phone, PhonePosture posture);
  // Turns it a quarter to the next posture, as a hand would: portrait, landscape left,
  // landscape right, portrait again. Returns the new posture.
  PhonePosture turn(SimulatedPhone& phone);
  // The radio's power: off drops the database, advertising and every subscription.
  void setRadioOn(bool on);

  const std::shared_ptr<SimulatedRadio>& radio() const { return radio_; }
  SimCapturePlatform& capturePlatform() { return *capture_; }
  // The USB bus that phones with ScreenPath::usb sit on; its reads reach the host on the
  // world's executor.
  const std::shared_ptr<MemoryUsbTransport>& usbBus() const { return usbBus_; }
  // The same, for owners that share their platform (the application model).
  std::shared_ptr<SimCapturePlatform> sharedCapturePlatform() const { return capture_; }
  const std::string& usbmuxSocketPath() const { return usbmuxd_->socketPath(); }
  SimUsbmuxd& usbmuxd() { return *usbmuxd_; }
  // The stand-in for go-ios's "ios" to give WDARunner::create. Run with the default launch
  // command, it prints the phone's script, starts its agent if it may, then exits or keeps
  // running until stopped.
  std::string buildToolPath() const;
  // The port on the phone that WebDriverAgent listens on.
  static constexpr std::uint16_t agentPort = 8100;
  std::vector<SimulatedPhone*> phones();

 private:
  explicit SimulatedWorld(Executor& executor);
  struct BuildToolControl;
  void publishDevices();
  void plugCapture(SimulatedPhone& phone);
  void plugUsb(SimulatedPhone& phone);
  // Routes the phone's port 8100 to its agent while the agent listens.
  static void routeAgent(SimUsbmuxd& usbmuxd, const SimulatedPhone& phone);
  SimulatedPhone* phoneWithSerial(const std::string& udid);

  Executor& executor_;
  std::shared_ptr<SimulatedRadio> radio_;
  std::shared_ptr<SimCapturePlatform> capture_;
  std::shared_ptr<MemoryUsbTransport> usbBus_;
  std::shared_ptr<SimUsbmuxd> usbmuxd_;
  std::unique_ptr<BuildToolControl> buildTool_;
  // The build tool's thread looks phones up while the owner plugs new ones in.
  std::mutex phonesMutex_;
  std::vector<std::unique_ptr<SimulatedPhone>> phones_;
};

}  // namespace vantel
