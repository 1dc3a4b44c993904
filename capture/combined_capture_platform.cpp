#include "capture/combined_capture_platform.hpp"

#include <algorithm>
#include <mutex>

namespace vantel {
namespace {

using Platforms = std::vector<std::shared_ptr<CapturePlatform>>;

// A device or an input, with the platform it came from.
struct CombinedDevice final : CaptureDevice {
  CombinedDevice(std::size_t from, std::shared_ptr<CaptureDevice> inner_) : platform(from), inner(std::move(inner_)) {}
  std::string uniqueID() const override { return inner->uniqueID(); }
  std::size_t platform;
  std::shared_ptr<CaptureDevice> inner;
};

struct CombinedInput final : CaptureDeviceInput {
  CombinedInput(std::size_t from, std::shared_ptr<CaptureDeviceInput> inner_)
      : platform(from), inner(std::move(inner_)) {}
  std::string deviceUniqueID() const override { return inner->deviceUniqueID(); }
  std::size_t platform;
  std::shared_ptr<CaptureDeviceInput> inner;
};

// The video output the controller holds; each platform's own output is made when a session
// of that platform first needs it, with the delegate set here.
class CombinedVideoOutput final : public VideoDataOutput {
 public:
  explicit CombinedVideoOutput(const Platforms& platforms) : platforms_(platforms), made_(platforms.size()) {}

  void setSampleBufferDelegate(std::weak_ptr<SampleBufferDelegate> delegate, Executor* queue) override {
    std::lock_guard lock(mutex_);
    delegate_ = std::move(delegate);
    queue_ = queue;
    for (const auto& output : made_) {
      if (output) output->setSampleBufferDelegate(delegate_, queue_);
    }
  }

  std::shared_ptr<VideoDataOutput> forPlatform(std::size_t index) {
    std::lock_guard lock(mutex_);
    if (!made_[index]) {
      made_[index] = platforms_[index]->makeVideoDataOutput();
      made_[index]->setSampleBufferDelegate(delegate_, queue_);
    }
    return made_[index];
  }

 private:
  Platforms platforms_;
  std::mutex mutex_;
  std::vector<std::shared_ptr<VideoDataOutput>> made_;
  std::weak_ptr<SampleBufferDelegate> delegate_;
  Executor* queue_ = nullptr;
};

class CombinedAudioOutput final : public AudioPreviewOutput {
 public:
  explicit CombinedAudioOutput(const Platforms& platforms) : platforms_(platforms), made_(platforms.size()) {}

  void setVolume(float volume) override {
    std::lock_guard lock(mutex_);
    volume_ = volume;
    for (const auto& output : made_) {
      if (output) output->setVolume(volume);
    }
  }
  float volume() const override {
    std::lock_guard lock(mutex_);
    return volume_;
  }

  std::shared_ptr<AudioPreviewOutput> forPlatform(std::size_t index) {
    std::lock_guard lock(mutex_);
    if (!made_[index]) {
      made_[index] = platforms_[index]->makeAudioPreviewOutput();
      made_[index]->setVolume(volume_);
    }
    return made_[index];
  }

 private:
  Platforms platforms_;
  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<AudioPreviewOutput>> made_;
  float volume_ = 1.0f;
};

// Keeps the inputs and outputs as the controller sees them and mirrors them, on each change,
// into the session of the platform the input belongs to.
class CombinedSession final : public CaptureSession {
 public:
  explicit CombinedSession(const Platforms& platforms) : platforms_(platforms), sessions_(platforms.size()) {}

  void beginConfiguration() override {
    std::lock_guard lock(mutex_);
    ++configuring_;
  }
  void commitConfiguration() override {
    std::lock_guard lock(mutex_);
    if (configuring_ > 0 && --configuring_ == 0) mirrorLocked();
  }
  std::vector<std::shared_ptr<CaptureDeviceInput>> inputs() const override {
    std::lock_guard lock(mutex_);
    return inputs_;
  }
  std::vector<std::shared_ptr<CaptureOutput>> outputs() const override {
    std::lock_guard lock(mutex_);
    return outputs_;
  }
  bool canAddInput(const std::shared_ptr<CaptureDeviceInput>& input) const override {
    if (!std::dynamic_pointer_cast<CombinedInput>(input)) return false;
    std::lock_guard lock(mutex_);
    return inputs_.empty();
  }
  void addInput(std::shared_ptr<CaptureDeviceInput> input) override {
    if (!canAddInput(input)) return;
    change([&] { inputs_.push_back(std::move(input)); });
  }
  void removeInput(const std::shared_ptr<CaptureDeviceInput>& input) override {
    change([&] { std::erase(inputs_, input); });
  }
  bool canAddOutput(const std::shared_ptr<CaptureOutput>& output) const override {
    if (!std::dynamic_pointer_cast<CombinedVideoOutput>(output) && !std::dynamic_pointer_cast<CombinedAudioOutput>(output)) {
      return false;
    }
    std::lock_guard lock(mutex_);
    return std::find(outputs_.begin(), outputs_.end(), output) == outputs_.end();
  }
  void addOutput(std::shared_ptr<CaptureOutput> output) override {
    if (!canAddOutput(output)) return;
    change([&] { outputs_.push_back(std::move(output)); });
  }
  void removeOutput(const std::shared_ptr<CaptureOutput>& output) override {
    change([&] { std::erase(outputs_, output); });
  }
  void startRunning() override {
    std::lock_guard lock(mutex_);
    running_ = true;
    if (active_) active_->startRunning();
  }
  void stopRunning() override {
    std::lock_guard lock(mutex_);
    running_ = false;
    for (const auto& session : sessions_) {
      if (session && session->isRunning()) session->stopRunning();
    }
  }
  bool isRunning() const override {
    std::lock_guard lock(mutex_);
    return running_;
  }
  void setRuntimeErrorHandler(std::function<void(const CapturePlatformError&)> handler) override {
    std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
    for (const auto& session : sessions_) {
      if (session) session->setRuntimeErrorHandler(handler_);
    }
  }
  void setDecodingStatsHandler(std::function<void(const DecodingStats&)> handler) override {
    std::lock_guard lock(mutex_);
    statsHandler_ = std::move(handler);
    for (const auto& session : sessions_) {
      if (session) session->setDecodingStatsHandler(statsHandler_);
    }
  }
  // The recording goes to the session of the device shown now. A change of device stops
  // that session, and with it the recording.
  bool startRecording(MovieRecording recording) override {
    std::shared_ptr<CaptureSession> active;
    {
      std::lock_guard lock(mutex_);
      active = active_;
    }
    return active && active->startRecording(std::move(recording));
  }
  void stopRecording() override {
    std::lock_guard lock(mutex_);
    for (const auto& session : sessions_) {
      if (session) session->stopRecording();
    }
  }

 private:
  template <class F>
  void change(F edit) {
    std::lock_guard lock(mutex_);
    edit();
    if (configuring_ == 0) mirrorLocked();
  }

  std::shared_ptr<CaptureSession> sessionLocked(std::size_t index) {
    if (!sessions_[index]) {
      sessions_[index] = platforms_[index]->makeSession();
      sessions_[index]->setRuntimeErrorHandler(handler_);
      sessions_[index]->setDecodingStatsHandler(statsHandler_);
    }
    return sessions_[index];
  }

  void mirrorLocked() {
    std::shared_ptr<CaptureSession> next;
    std::shared_ptr<CombinedInput> input =
        inputs_.empty() ? nullptr : std::static_pointer_cast<CombinedInput>(inputs_.front());
    if (input) next = sessionLocked(input->platform);
    // A device of another platform: the session that ran stops.
    if (active_ && active_ != next) {
      if (active_->isRunning()) active_->stopRunning();
      clear(*active_);
    }
    active_ = next;
    if (!active_) return;
    active_->beginConfiguration();
    clear(*active_);
    if (active_->canAddInput(input->inner)) active_->addInput(input->inner);
    for (const auto& output : outputs_) {
      std::shared_ptr<CaptureOutput> mine;
      if (auto video = std::dynamic_pointer_cast<CombinedVideoOutput>(output)) mine = video->forPlatform(input->platform);
      if (auto audio = std::dynamic_pointer_cast<CombinedAudioOutput>(output)) mine = audio->forPlatform(input->platform);
      if (mine && active_->canAddOutput(mine)) active_->addOutput(mine);
    }
    active_->commitConfiguration();
    if (running_ && !active_->isRunning()) active_->startRunning();
  }

  static void clear(CaptureSession& session) {
    for (const auto& old : session.inputs()) session.removeInput(old);
    for (const auto& old : session.outputs()) session.removeOutput(old);
  }

  Platforms platforms_;
  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<CaptureSession>> sessions_;
  std::shared_ptr<CaptureSession> active_;
  std::vector<std::shared_ptr<CaptureDeviceInput>> inputs_;
  std::vector<std::shared_ptr<CaptureOutput>> outputs_;
  std::function<void(const CapturePlatformError&)> handler_;
  std::function<void(const DecodingStats&)> statsHandler_;
  int configuring_ = 0;
  bool running_ = false;
};

}  // namespace

CombinedCapturePlatform::CombinedCapturePlatform(std::vector<std::shared_ptr<CapturePlatform>> platforms)
    : platforms_(std::move(platforms)) {
  std::erase(platforms_, nullptr);
}

std::int32_t CombinedCapturePlatform::allowScreenCaptureDevices() {
  std::int32_t status = 0;
  for (const auto& platform : platforms_) {
    const std::int32_t own = platform->allowScreenCaptureDevices();
    if (status == 0) status = own;
  }
  return status;
}

std::vector<ExternalCaptureDevice> CombinedCapturePlatform::externalDevices() const {
  std::vector<ExternalCaptureDevice> devices;
  for (const auto& platform : platforms_) {
    for (auto& device : platform->externalDevices()) devices.push_back(std::move(device));
  }
  return devices;
}

Subscription CombinedCapturePlatform::observeDeviceConnected(Executor& executor, std::function<void()> handler) {
  auto subscriptions = std::make_shared<std::vector<Subscription>>();
  for (const auto& platform : platforms_) subscriptions->push_back(platform->observeDeviceConnected(executor, handler));
  return Subscription([subscriptions] { subscriptions->clear(); });
}

Subscription CombinedCapturePlatform::observeDeviceDisconnected(Executor& executor, std::function<void()> handler) {
  auto subscriptions = std::make_shared<std::vector<Subscription>>();
  for (const auto& platform : platforms_) {
    subscriptions->push_back(platform->observeDeviceDisconnected(executor, handler));
  }
  return Subscription([subscriptions] { subscriptions->clear(); });
}

AuthorizationStatus CombinedCapturePlatform::authorizationStatus() const {
  AuthorizationStatus status = AuthorizationStatus::denied;
  for (const auto& platform : platforms_) {
    const auto own = platform->authorizationStatus();
    if (own == AuthorizationStatus::authorized) return own;
    if (own == AuthorizationStatus::notDetermined) status = own;
  }
  return status;
}

void CombinedCapturePlatform::requestAccess(std::function<void(bool)> answer) {
  answer(authorizationStatus() == AuthorizationStatus::authorized);
}

std::shared_ptr<CaptureDevice> CombinedCapturePlatform::deviceWithUniqueID(const std::string& uniqueID) {
  for (std::size_t i = 0; i < platforms_.size(); ++i) {
    if (auto device = platforms_[i]->deviceWithUniqueID(uniqueID)) return std::make_shared<CombinedDevice>(i, device);
  }
  return nullptr;
}

CapturePlatform::DeviceInputResult CombinedCapturePlatform::makeDeviceInput(
    const std::shared_ptr<CaptureDevice>& device) {
  auto combined = std::dynamic_pointer_cast<CombinedDevice>(device);
  if (!combined) return CapturePlatformError{"appareil de capture inconnu"};
  auto made = platforms_[combined->platform]->makeDeviceInput(combined->inner);
  if (auto* error = std::get_if<CapturePlatformError>(&made)) return *error;
  return std::make_shared<CombinedInput>(combined->platform, std::get<std::shared_ptr<CaptureDeviceInput>>(made));
}

std::shared_ptr<CaptureSession> CombinedCapturePlatform::makeSession() {
  return std::make_shared<CombinedSession>(platforms_);
}

std::shared_ptr<VideoDataOutput> CombinedCapturePlatform::makeVideoDataOutput() {
  return std::make_shared<CombinedVideoOutput>(platforms_);
}

std::shared_ptr<AudioPreviewOutput> CombinedCapturePlatform::makeAudioPreviewOutput() {
  return std::make_shared<CombinedAudioOutput>(platforms_);
}

std::shared_ptr<FrameRecorder> CombinedCapturePlatform::makeFrameRecorder(MovieRecording recording) {
  for (const auto& platform : platforms_) {
    if (auto recorder = platform->makeFrameRecorder(recording)) return recorder;
  }
  return nullptr;
}

}  // namespace vantel
