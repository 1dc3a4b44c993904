#include "capture/usb/usb_capture_platform.hpp"

#include <algorithm>
#include <map>
#include <mutex>
#include <set>

#include "capture/usb/usb_audio_output.hpp"
#include "capture/usb/usb_capture_session.hpp"
#include "capture/usb/usb_recording.hpp"
#include "core/runtime/log.hpp"
#include "core/runtime/notifier.hpp"

namespace vantel {
namespace {

// A phone that comes back still without its audio/video configuration after this many
// requests cannot give one; asking again would only make it drop off the bus each time.
constexpr int switchAttempts = 2;

bool isUsable(const UsbPhone& phone) { return !phone.serial.empty() && UsbAV::hasStreamInterface(phone); }

}  // namespace

struct UsbCapturePlatform::State : std::enable_shared_from_this<State> {
  std::shared_ptr<UsbCaptureContext> context = std::make_shared<UsbCaptureContext>();
  UsbCapturePlatformOptions options;
  Subscription hotplug;

  std::mutex mutex;
  bool allowed = false;
  std::map<std::string, int> attempts;  // serial: switch requests during this plug
  std::set<std::string> awaited;       // asked to switch, not seen with the configuration yet
  std::set<std::string> givenUp;       // came back without it after every request, this plug
  std::set<std::string> switched;      // phones to switch back at the end
  std::set<std::string> listed;        // usable phones at the last look
  std::set<std::string> present;       // every serial at the last look
  Notifier connected;
  Notifier disconnected;

  UsbTransport& transport() const { return *context->transport; }

  // Asks plugged phones without their audio/video configuration to show it; 0 when every
  // request went through.
  std::int32_t switchPhones(const std::vector<UsbPhone>& phones) {
    std::int32_t failures = 0;
    for (const auto& phone : phones) {
      if (phone.serial.empty()) continue;
      if (UsbAV::hasStreamInterface(phone)) {
        std::lock_guard lock(mutex);
        if (awaited.erase(phone.serial) > 0) {
          Log::capture().info("{} came back with its screen stream configuration (configuration {})", phone.serial,
                              UsbAV::findStreamInterface(phone.configurations)->configuration);
        }
        continue;
      }
      int attempt = 0;
      {
        std::lock_guard lock(mutex);
        if (!allowed) continue;
        if (attempts[phone.serial] >= switchAttempts) {
          if (givenUp.insert(phone.serial).second) {
            Log::capture().error("{} came back without its screen stream configuration after {} requests; unplug "
                                 "it and plug it again",
                                 phone.serial, switchAttempts);
          }
          continue;
        }
        attempt = ++attempts[phone.serial];
      }
      if (auto error = transport().switchMode(phone.serial, true)) {
        Log::capture().error("Cannot switch {} to its screen stream: {}", phone.serial, error->detail);
        ++failures;
        continue;
      }
      Log::capture().info("Asked {} for its screen stream configuration (request {} of {})", phone.serial, attempt,
                          switchAttempts);
      std::lock_guard lock(mutex);
      awaited.insert(phone.serial);
      switched.insert(phone.serial);
    }
    return failures;
  }

  // On the platform's executor, after each arrival or departure.
  void onHotplug() {
    const auto phones = transport().phones();
    std::set<std::string> nowPresent;
    std::set<std::string> nowListed;
    for (const auto& phone : phones) {
      if (phone.serial.empty()) continue;
      nowPresent.insert(phone.serial);
      if (isUsable(phone)) nowListed.insert(phone.serial);
    }
    bool arrived = false;
    bool left = false;
    {
      std::lock_guard lock(mutex);
      // A phone that left the bus starts afresh when it comes back: a replug is what some
      // phones need before they stream again.
      for (const auto& serial : present) {
        if (nowPresent.contains(serial)) continue;
        attempts.erase(serial);
        givenUp.erase(serial);
        std::lock_guard plug(context->mutex);
        context->streamedThisPlug.erase(serial);
      }
      for (const auto& serial : nowListed) arrived |= !listed.contains(serial);
      for (const auto& serial : listed) left |= !nowListed.contains(serial);
      present = std::move(nowPresent);
      listed = std::move(nowListed);
    }
    switchPhones(phones);
    if (arrived) connected.notify();
    if (left) disconnected.notify();
  }
};

UsbCapturePlatform::UsbCapturePlatform(std::shared_ptr<UsbTransport> transport, UsbCapturePlatformOptions options)
    : state_(std::make_shared<State>()) {
  state_->context->transport = std::move(transport);
  state_->context->stream = options.stream;
  state_->context->allowHardwareDecoding = options.allowHardwareDecoding;
  state_->options = std::move(options);
  if (state_->options.executor != nullptr) {
    state_->hotplug = state_->transport().observeHotplug(
        *state_->options.executor, [weak = std::weak_ptr<State>(state_)] {
          if (auto state = weak.lock()) state->onHotplug();
        });
  }
  for (const auto& phone : state_->transport().phones()) {
    if (phone.serial.empty()) continue;
    state_->present.insert(phone.serial);
    if (isUsable(phone)) state_->listed.insert(phone.serial);
  }
}

UsbCapturePlatform::~UsbCapturePlatform() {
  state_->hotplug.reset();
  std::set<std::string> switched;
  {
    std::lock_guard lock(state_->mutex);
    switched = state_->switched;
  }
  // Back to the usual configurations, where the phone charges, syncs and speaks usbmux only.
  for (const auto& phone : state_->transport().phones()) {
    if (!switched.contains(phone.serial) || !UsbAV::hasStreamInterface(phone)) continue;
    state_->transport().switchBack(phone.serial, state_->options.switchBackWait, state_->options.switchBackAttempts);
  }
}

std::int32_t UsbCapturePlatform::allowScreenCaptureDevices() {
  {
    std::lock_guard lock(state_->mutex);
    state_->allowed = true;
  }
  return state_->switchPhones(state_->transport().phones());
}

ExternalCaptureDevice UsbCapturePlatform::deviceOf(const UsbPhone& phone) {
  return {phone.serial, phone.name.empty() ? "iPhone" : phone.name, "iOS Device", "Apple Inc.", {MediaType::muxed}};
}

std::vector<ExternalCaptureDevice> UsbCapturePlatform::externalDevices() const {
  std::vector<ExternalCaptureDevice> devices;
  for (const auto& phone : state_->transport().phones()) {
    if (isUsable(phone)) devices.push_back(deviceOf(phone));
  }
  return devices;
}

Subscription UsbCapturePlatform::observeDeviceConnected(Executor& executor, std::function<void()> handler) {
  return state_->connected.subscribe(executor, std::move(handler));
}

Subscription UsbCapturePlatform::observeDeviceDisconnected(Executor& executor, std::function<void()> handler) {
  return state_->disconnected.subscribe(executor, std::move(handler));
}

// Access is the udev rule's: a phone whose node cannot be opened has no serial and is not
// listed, and the log says to install the rule. There is nothing to ask.
AuthorizationStatus UsbCapturePlatform::authorizationStatus() const { return AuthorizationStatus::authorized; }

void UsbCapturePlatform::requestAccess(std::function<void(bool)> answer) { answer(true); }

std::shared_ptr<CaptureDevice> UsbCapturePlatform::deviceWithUniqueID(const std::string& uniqueID) {
  for (const auto& phone : state_->transport().phones()) {
    if (phone.serial == uniqueID && isUsable(phone)) return std::make_shared<UsbCaptureDevice>(uniqueID);
  }
  return nullptr;
}

CapturePlatform::DeviceInputResult UsbCapturePlatform::makeDeviceInput(const std::shared_ptr<CaptureDevice>& device) {
  if (!std::dynamic_pointer_cast<UsbCaptureDevice>(device)) {
    return CapturePlatformError{"cet appareil n'est pas un iPhone branché en USB"};
  }
  return std::make_shared<UsbDeviceInput>(device->uniqueID());
}

std::shared_ptr<CaptureSession> UsbCapturePlatform::makeSession() {
  return std::make_shared<UsbCaptureSession>(state_->context);
}

std::shared_ptr<VideoDataOutput> UsbCapturePlatform::makeVideoDataOutput() {
  return std::make_shared<UsbVideoDataOutput>();
}

std::shared_ptr<AudioPreviewOutput> UsbCapturePlatform::makeAudioPreviewOutput() {
  return std::make_shared<UsbAudioPreviewOutput>(state_->options.audioSink);
}

std::shared_ptr<FrameRecorder> UsbCapturePlatform::makeFrameRecorder(MovieRecording recording) {
  class Encoding final : public FrameRecorder {
   public:
    explicit Encoding(MovieRecording recording) { recording_.start(std::move(recording)); }
    void append(const std::shared_ptr<const Frame>& frame) override { recording_.videoFrame(frame); }
    void finish() override { recording_.stop(); }

   private:
    UsbRecording recording_;
  };
  return std::make_shared<Encoding>(std::move(recording));
}

}  // namespace vantel
