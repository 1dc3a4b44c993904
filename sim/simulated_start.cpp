#include "sim/simulated_start.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>

#include "capture/usb/usb_capture_platform.hpp"

namespace vantel {
namespace {
SimulatedStart* current = nullptr;
}  // namespace

std::unique_ptr<SimulatedStart> SimulatedStart::fromArguments(int& argc, char** argv) {
  std::optional<ScreenPath> path;
  int kept = 0;
  const std::string_view prefix = flag;
  for (int i = 0; i < argc; ++i) {
    const std::string_view argument = i > 0 ? argv[i] : "";
    if (argument == prefix) {
      path = defaultScreenPath;
      continue;
    }
    if (argument.starts_with(prefix) && argument.size() > prefix.size() && argument[prefix.size()] == '=') {
      const auto value = argument.substr(prefix.size() + 1);
      if (value == "usb") {
        path = ScreenPath::usb;
      } else if (value == "capture") {
        path = ScreenPath::capture;
      } else {
        std::fprintf(stderr, "vantel: %s takes usb or capture, not \"%.*s\"\n", flag, static_cast<int>(value.size()),
                     value.data());
        std::exit(2);
      }
      continue;
    }
    argv[kept++] = argv[i];
  }
  argc = kept;
  argv[argc] = nullptr;
  if (!path) return nullptr;
  return std::unique_ptr<SimulatedStart>(new SimulatedStart(*path));
}

SimulatedStart::SimulatedStart(ScreenPath path) : screenPath_(path) {
  world_ = SimulatedWorld::create(queue_);
  SimulatedPhoneOptions options;
  options.screenPath = path;
  options.streamEncoding = &encoding_;
  phone_ = &world_->plugIn(options);
  world_->setRadioOn(true);
  queue_.post([phone = phone_] { phone->central().connectWhenAdvertised(); });
  // Set before the application starts any thread that reads the environment.
  ::setenv("USBMUXD_SOCKET_ADDRESS", ("UNIX:" + world_->usbmuxSocketPath()).c_str(), 1);
  current = this;
}

SimulatedStart::~SimulatedStart() {
  current = nullptr;
  queue_.flush();
  world_.reset();
}

SimulatedStart* SimulatedStart::active() { return current; }

namespace {
SimulatedStart::PhoneState stateOf(SimulatedPhone& phone) {
  return {phone.isPlugged(), phone.model().isLocked(), phone.model().posture()};
}
}  // namespace

void SimulatedStart::turn(Done done) {
  queue_.post([this, done = std::move(done)] {
    world_->turn(*phone_);
    if (done) done(stateOf(*phone_));
  });
}

void SimulatedStart::togglePlugged(Done done) {
  queue_.post([this, done = std::move(done)] {
    if (phone_->isPlugged()) {
      world_->unplug(*phone_);
    } else {
      world_->plugIn(*phone_);
    }
    if (done) done(stateOf(*phone_));
  });
}

void SimulatedStart::pressLock(Done done) {
  queue_.post([this, done = std::move(done)] {
    phone_->model().pressLock();
    if (done) done(stateOf(*phone_));
  });
}

std::shared_ptr<CapturePlatform> SimulatedStart::capturePlatform(Executor& main) {
  if (screenPath_ == ScreenPath::capture) return world_->sharedCapturePlatform();
  UsbCapturePlatformOptions options;
  options.executor = &main;
  return std::make_shared<UsbCapturePlatform>(world_->usbBus(), options);
}

}  // namespace vantel
