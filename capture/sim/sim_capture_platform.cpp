#include "capture/sim/sim_capture_platform.hpp"

#include <algorithm>
#include <atomic>

#include "capture/sim/sim_capture_outputs.hpp"
#include "capture/sim/sim_capture_session.hpp"
#include "core/runtime/notifier.hpp"

namespace vantel {

struct SimCapturePlatform::State {
  std::mutex mutex;
  std::vector<std::shared_ptr<SimCaptureDevice>> devices;
  Notifier connected;
  Notifier disconnected;
  std::int32_t allowStatus = 0;
  bool allowed = false;
  AuthorizationStatus authorization = AuthorizationStatus::notDetermined;
  bool accessAnswer = true;
  double accessDelay = 0;
  int accessRequests = 0;
  int listings = 0;
  std::optional<std::string> inputError;
  bool refusesInputs = false;
  std::vector<std::weak_ptr<SimCaptureSession>> sessions;
};

SimCapturePlatform::SimCapturePlatform(Executor& deviceClock)
    : clock_(deviceClock), state_(std::make_shared<State>()) {}

SimCapturePlatform::~SimCapturePlatform() = default;

std::shared_ptr<SimCaptureDevice> SimCapturePlatform::plug(SimDeviceProperties properties, SimVideo video) {
  auto device = std::make_shared<SimCaptureDevice>(std::move(properties), std::move(video));
  {
    std::lock_guard lock(state_->mutex);
    state_->devices.push_back(device);
  }
  state_->connected.notify();
  return device;
}

void SimCapturePlatform::unplug(const std::shared_ptr<SimCaptureDevice>& device) {
  {
    std::lock_guard lock(state_->mutex);
    if (std::erase(state_->devices, device) == 0) return;
  }
  device->setPlugged(false);
  state_->disconnected.notify();
}

void SimCapturePlatform::setAllowStatus(std::int32_t status) {
  std::lock_guard lock(state_->mutex);
  state_->allowStatus = status;
}

void SimCapturePlatform::setAuthorizationStatus(AuthorizationStatus status) {
  std::lock_guard lock(state_->mutex);
  state_->authorization = status;
}

void SimCapturePlatform::setAccessAnswer(bool granted, double afterSeconds) {
  std::lock_guard lock(state_->mutex);
  state_->accessAnswer = granted;
  state_->accessDelay = afterSeconds;
}

void SimCapturePlatform::setDeviceInputError(std::optional<std::string> description) {
  std::lock_guard lock(state_->mutex);
  state_->inputError = std::move(description);
}

void SimCapturePlatform::setRefusesInputs(bool refuses) {
  std::lock_guard lock(state_->mutex);
  state_->refusesInputs = refuses;
}

int SimCapturePlatform::accessRequestCount() const {
  std::lock_guard lock(state_->mutex);
  return state_->accessRequests;
}

int SimCapturePlatform::listingCount() const {
  std::lock_guard lock(state_->mutex);
  return state_->listings;
}

bool SimCapturePlatform::screenCaptureDevicesAllowed() const {
  std::lock_guard lock(state_->mutex);
  return state_->allowed;
}

std::int32_t SimCapturePlatform::allowScreenCaptureDevices() {
  std::lock_guard lock(state_->mutex);
  if (state_->allowStatus == 0) state_->allowed = true;
  return state_->allowStatus;
}

std::vector<ExternalCaptureDevice> SimCapturePlatform::externalDevices() const {
  std::lock_guard lock(state_->mutex);
  ++state_->listings;
  std::vector<ExternalCaptureDevice> listed;
  for (const auto& device : state_->devices) {
    const auto& p = device->properties();
    listed.push_back({p.uniqueID, p.localizedName, p.modelID, p.manufacturer, p.mediaTypes});
  }
  return listed;
}

Subscription SimCapturePlatform::observeDeviceConnected(Executor& executor, std::function<void()> handler) {
  return state_->connected.subscribe(executor, std::move(handler));
}

Subscription SimCapturePlatform::observeDeviceDisconnected(Executor& executor, std::function<void()> handler) {
  return state_->disconnected.subscribe(executor, std::move(handler));
}

AuthorizationStatus SimCapturePlatform::authorizationStatus() const {
  std::lock_guard lock(state_->mutex);
  return state_->authorization;
}

void SimCapturePlatform::requestAccess(std::function<void(bool)> answer) {
  std::lock_guard lock(state_->mutex);
  ++state_->accessRequests;
  if (state_->authorization != AuthorizationStatus::notDetermined) {
    const bool granted = state_->authorization == AuthorizationStatus::authorized;
    clock_.post([answer = std::move(answer), granted] { answer(granted); });
    return;
  }
  const bool granted = state_->accessAnswer;
  clock_.postAfter(state_->accessDelay, [state = state_, answer = std::move(answer), granted] {
    {
      std::lock_guard answered(state->mutex);
      state->authorization = granted ? AuthorizationStatus::authorized : AuthorizationStatus::denied;
    }
    answer(granted);
  });
}

std::shared_ptr<CaptureDevice> SimCapturePlatform::deviceWithUniqueID(const std::string& uniqueID) {
  std::lock_guard lock(state_->mutex);
  auto found = std::find_if(state_->devices.begin(), state_->devices.end(),
                            [&](const auto& device) { return device->uniqueID() == uniqueID; });
  return found == state_->devices.end() ? nullptr : *found;
}

CapturePlatform::DeviceInputResult SimCapturePlatform::makeDeviceInput(const std::shared_ptr<CaptureDevice>& device) {
  auto simDevice = std::dynamic_pointer_cast<SimCaptureDevice>(device);
  std::lock_guard lock(state_->mutex);
  if (state_->inputError) return CapturePlatformError{*state_->inputError};
  if (!simDevice) return CapturePlatformError{"Cannot use this capture device."};
  return std::make_shared<SimDeviceInput>(std::move(simDevice));
}

std::shared_ptr<CaptureSession> SimCapturePlatform::makeSession() {
  std::weak_ptr<State> weakState = state_;
  auto session = std::make_shared<SimCaptureSession>(clock_, [weakState] {
    auto state = weakState.lock();
    if (!state) return false;
    std::lock_guard lock(state->mutex);
    return state->refusesInputs;
  });
  std::lock_guard lock(state_->mutex);
  std::erase_if(state_->sessions, [](const auto& weak) { return weak.expired(); });
  state_->sessions.push_back(session);
  return session;
}

void SimCapturePlatform::failRunningSessions(const std::string& message) {
  std::vector<std::weak_ptr<SimCaptureSession>> sessions;
  {
    std::lock_guard lock(state_->mutex);
    sessions = state_->sessions;
  }
  for (const auto& weak : sessions) {
    if (auto session = weak.lock()) session->failRunning(message);
  }
}

void SimCapturePlatform::reportDecoding(const DecodingStats& stats) {
  std::vector<std::weak_ptr<SimCaptureSession>> sessions;
  {
    std::lock_guard lock(state_->mutex);
    sessions = state_->sessions;
  }
  for (const auto& weak : sessions) {
    if (auto session = weak.lock()) session->reportDecoding(stats);
  }
}

std::shared_ptr<VideoDataOutput> SimCapturePlatform::makeVideoDataOutput() {
  return std::make_shared<SimVideoDataOutput>();
}

std::shared_ptr<AudioPreviewOutput> SimCapturePlatform::makeAudioPreviewOutput() {
  return std::make_shared<SimAudioPreviewOutput>();
}

}  // namespace vantel
