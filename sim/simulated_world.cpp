#include "sim/simulated_world.hpp"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <list>
#include <mutex>
#include <optional>
#include <thread>

#include "core/wda/validation.hpp"
#include "sim/sim_sockets.hpp"

namespace vantel {
namespace {

std::string serialFor(int number) {
  char text[32];
  std::snprintf(text, sizeof text, "00008120-%016llX", 0x001A2B3C00000000ull + static_cast<unsigned long long>(number));
  return text;
}

UUID centralFor(int number) {
  char text[40];
  std::snprintf(text, sizeof text, "%08X-51A0-4000-8000-%012X", 0x1F0E0000u + static_cast<unsigned>(number),
                static_cast<unsigned>(number));
  return *UUID::parse(text);
}

}  // namespace

// The stand-in build tool's other end: a Unix socket next to the tool's link. The tool sends
// the phone's serial number and one line feed; it gets back "exit N" or "stay", then the
// lines to print. A tool that stays waits until this end closes.
struct SimulatedWorld::BuildToolControl {
  std::string folder;
  int listenFD = -1;
  std::mutex mutex;
  std::list<int> staying;
  std::thread thread;

  ~BuildToolControl() {
    if (listenFD >= 0) ::shutdown(listenFD, SHUT_RDWR);
    if (thread.joinable()) thread.join();
    if (listenFD >= 0) ::close(listenFD);
    for (int fd : staying) ::close(fd);
    if (!folder.empty()) std::filesystem::remove_all(folder);
  }
};

SimulatedWorld::SimulatedWorld(Executor& executor)
    : executor_(executor),
      radio_(SimulatedRadio::create()),
      capture_(std::make_shared<SimCapturePlatform>(executor)),
      usbBus_(MemoryUsbTransport::create(executor)),
      usbmuxd_(std::make_shared<SimUsbmuxd>()),
      buildTool_(std::make_unique<BuildToolControl>()) {}

std::unique_ptr<SimulatedWorld> SimulatedWorld::create(Executor& executor) {
  std::unique_ptr<SimulatedWorld> world(new SimulatedWorld(executor));
  auto& control = *world->buildTool_;
  std::string folder = (std::filesystem::temp_directory_path() / "vantel-sim-XXXXXX").string();
  if (::mkdtemp(folder.data()) == nullptr) return world;  // no build tool; the rest works
  control.folder = folder;
  std::error_code ignored;
  std::filesystem::create_symlink(VANTEL_SIM_BUILD_TOOL, folder + "/ios", ignored);

  const std::string socketPath = folder + "/control";
  control.listenFD = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, socketPath.c_str(), sizeof(address.sun_path) - 1);
  if (control.listenFD < 0 || ::bind(control.listenFD, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
      ::listen(control.listenFD, 16) != 0) {
    return world;
  }
  // The thread holds the control itself: the world's pointer to it is cleared while it stops.
  control.thread = std::thread([self = world.get(), &tool = control] {
    for (;;) {
      const int client = ::accept4(tool.listenFD, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) {
        if (errno == EINTR || errno == ECONNABORTED) continue;
        return;
      }
      std::string udid;
      char c;
      while (::read(client, &c, 1) == 1 && c != '\n' && udid.size() < 64) udid.push_back(c);

      SimulatedPhone* phone = self->phoneWithSerial(udid);
      BuildToolScript script;
      AgentMode mode = AgentMode::absent;
      if (phone) {
        script = phone->options_.buildTool;
        mode = phone->options_.agent;
      } else {
        script = {{"level=error msg=\"device not found: " + udid + "\""}, 70, 0};
      }
      if (!script.exitCode && mode == AgentMode::absent) script.exitCode = 65;
      // Scheduled before the tool hears back, so whoever waits for its output finds it due.
      if (phone && mode == AgentMode::startable) {
        std::weak_ptr<WDAAgentServer> agent = phone->agent_;
        std::weak_ptr<SimUsbmuxd> usbmuxd = self->usbmuxd_;
        const auto deviceID = phone->deviceID_;
        self->executor_.postAfter(script.agentDelay, [agent, usbmuxd, deviceID] {
          auto server = agent.lock();
          auto daemon = usbmuxd.lock();
          if (!server || !daemon) return;
          daemon->routeDevicePort(deviceID, agentPort, server->start());
        });
      }
      std::string answer = script.exitCode ? "exit " + std::to_string(*script.exitCode) + "\n" : "stay\n";
      for (const auto& line : script.lines) answer += line + "\n";
      SimSockets::sendAll(client, answer);

      if (script.exitCode) {
        ::close(client);
      } else {
        std::lock_guard lock(tool.mutex);
        tool.staying.push_back(client);
      }
    }
  });
  return world;
}

SimulatedWorld::~SimulatedWorld() {
  // The control thread reads phones_: it stops first.
  buildTool_.reset();
  for (auto& phone : phones_) {
    if (phone->agent_) phone->agent_->stop();
  }
}

std::string SimulatedWorld::buildToolPath() const { return buildTool_->folder + "/ios"; }

std::string SimulatedPhone::captureUniqueID() const {
  std::string id;
  for (char c : serial_) {
    if (c != '-') id.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
  }
  return id;
}

std::vector<SimulatedPhone*> SimulatedWorld::phones() {
  std::lock_guard lock(phonesMutex_);
  std::vector<SimulatedPhone*> result;
  for (auto& phone : phones_) result.push_back(phone.get());
  return result;
}

SimulatedPhone* SimulatedWorld::phoneWithSerial(const std::string& udid) {
  std::lock_guard lock(phonesMutex_);
  for (auto& phone : phones_) {
    if (Validation::normalizedID(phone->serial_) == Validation::normalizedID(udid)) return phone.get();
  }
  return nullptr;
}

SimulatedPhone& SimulatedWorld::plugIn(SimulatedPhoneOptions options) {
  auto phone = std::make_unique<SimulatedPhone>();
  phone->number_ = static_cast<int>(phones_.size()) + 1;
  phone->serial_ = serialFor(phone->number_);
  phone->deviceID_ = phone->number_;
  phone->options_ = std::move(options);
  phone->model_ = VirtualPhone::create(executor_, phone->options_.screen);
  phone->model_->setKeyboardLayout(phone->options_.keyboardLayout);
  phone->central_ = PhoneCentral::create(radio_, centralFor(phone->number_), phone->model_, executor_);
  phone->renderer_ = std::make_shared<PhoneRenderer>(phone->model_);
  phone->agent_ = std::make_shared<WDAAgentServer>(phone->model_, phone->renderer_);
  if (phone->options_.agent == AgentMode::running) phone->agent_->start();
  auto& added = *phone;
  {
    std::lock_guard lock(phonesMutex_);
    phones_.push_back(std::move(phone));
  }
  plugIn(added);
  return added;
}

void SimulatedWorld::plugCapture(SimulatedPhone& phone) {
  SimVideo video;
  video.rate = phone.options_.frameRate;
  video.source = [renderer = phone.renderer_, format = phone.options_.pixelFormat](Instant) {
    return renderer->sample(format);
  };
  phone.captureDevice_ = capture_->plug({phone.captureUniqueID(), phone.options_.name}, std::move(video));
}

void SimulatedWorld::plugUsb(SimulatedPhone& phone) {
  if (phone.usbEnd_) {
    if (phone.screenStream_) {
      phone.screenStream_->plug();
    } else {
      phone.usbEnd_->plug();
    }
    return;
  }
  // The USB serial is the capture identifier's form of the UDID: what the platform lists.
  MemoryUsbPhoneOptions usb;
  usb.serial = phone.captureUniqueID();
  phone.usbEnd_ = usbBus_->plug(usb);
  PhoneStreamOptions stream;
  stream.frameRate = phone.options_.frameRate;
  stream.faults = phone.options_.streamFaults;
  stream.encoding = phone.options_.streamEncoding;
  // Like a real phone's, the stream carries a picture only when the screen changed.
  struct Shown {
    std::uint64_t version = 0;
    CGPoint pointer;
    bool pressed = false, pointerShown = false;
    PhonePosture posture = PhonePosture::portrait;
    PhoneScreen screen;
  };
  auto shown = std::make_shared<std::optional<Shown>>();
  auto frames = [model = phone.model_, renderer = phone.renderer_, shown]() -> std::shared_ptr<const Frame> {
    const auto view = model->view();
    const Shown now{view.version, view.pointer, view.pointerPressed, view.pointerShown, view.posture, view.screen};
    const auto& last = *shown;
    if (last && last->version == now.version && last->pointer.x == now.pointer.x && last->pointer.y == now.pointer.y &&
        last->pressed == now.pressed && last->pointerShown == now.pointerShown && last->posture == now.posture &&
        last->screen == now.screen) {
      return nullptr;
    }
    *shown = now;
    return renderer->render(PixelFormat::nv12);
  };
  phone.screenStream_ = PhoneScreenStream::create(executor_, phone.usbEnd_, std::move(frames), stream);
}

void SimulatedWorld::plugIn(SimulatedPhone& phone) {
  if (phone.plugged_) return;
  phone.plugged_ = true;
  if (phone.options_.screenPath == ScreenPath::usb) {
    plugUsb(phone);
  } else {
    plugCapture(phone);
  }
  routeAgent(*usbmuxd_, phone);
  publishDevices();
}

void SimulatedWorld::unplug(SimulatedPhone& phone) {
  if (!phone.plugged_) return;
  phone.plugged_ = false;
  if (phone.screenStream_) {
    phone.screenStream_->unplug();
  } else if (phone.usbEnd_) {
    phone.usbEnd_->unplug();
  } else {
    capture_->unplug(phone.captureDevice_);
  }
  publishDevices();
  usbmuxd_->cutTunnels(phone.deviceID_);
}

void SimulatedWorld::startAgent(SimulatedPhone& phone) {
  phone.agent_->start();
  routeAgent(*usbmuxd_, phone);
}

void SimulatedWorld::stopAgent(SimulatedPhone& phone) {
  phone.agent_->stop();
  routeAgent(*usbmuxd_, phone);
}

void SimulatedWorld::rotate(SimulatedPhone& phone, PhonePosture posture) { phone.model_->setPosture(posture); }

PhonePosture SimulatedWorld::turn(SimulatedPhone& phone) {
  PhonePosture next = PhonePosture::portrait;
  switch (phone.model_->posture()) {
    case PhonePosture::portrait: next = PhonePosture::landscapeLeft; break;
    case PhonePosture::landscapeLeft: next = PhonePosture::landscapeRight; break;
    case PhonePosture::landscapeRight: next = PhonePosture::portrait; break;
  }
  rotate(phone, next);
  return next;
}

void SimulatedWorld::setRadioOn(bool on) { radio_->setState(on ? ManagerState::poweredOn : ManagerState::poweredOff); }

void SimulatedWorld::routeAgent(SimUsbmuxd& usbmuxd, const SimulatedPhone& phone) {
  usbmuxd.routeDevicePort(phone.deviceID_, agentPort, phone.agent_->port());
}

void SimulatedWorld::publishDevices() {
  std::vector<UsbmuxDevice> devices;
  std::lock_guard lock(phonesMutex_);
  for (const auto& phone : phones_) {
    if (phone->plugged_) devices.push_back({phone->deviceID_, phone->serial_, "USB"});
  }
  usbmuxd_->setDevices(std::move(devices));
}

}  // namespace vantel
