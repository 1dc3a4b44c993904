#pragma once
// A capture platform without hardware, for tests and the simulator: devices are plugged and
// unplugged at will (notifications follow), frames come from each device's source at its
// rate, and permission and failures are scripted. Frame production and the user's answers
// run on the device clock executor it is given, so a test drives everything on virtual time.

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "capture/capture_platform.hpp"
#include "capture/sim/sim_capture_device.hpp"

namespace vantel {

class SimCapturePlatform final : public CapturePlatform {
 public:
  explicit SimCapturePlatform(Executor& deviceClock);
  ~SimCapturePlatform() override;
  SimCapturePlatform(const SimCapturePlatform&) = delete;
  SimCapturePlatform& operator=(const SimCapturePlatform&) = delete;

  // Scripting.
  std::shared_ptr<SimCaptureDevice> plug(SimDeviceProperties properties, SimVideo video = {});
  void unplug(const std::shared_ptr<SimCaptureDevice>& device);
  void setAllowStatus(std::int32_t status);
  void setAuthorizationStatus(AuthorizationStatus status);
  // How the user answers the next requests, and after how long (default: granted at once).
  void setAccessAnswer(bool granted, double afterSeconds = 0);
  // makeDeviceInput fails with this description; none to succeed again.
  void setDeviceInputError(std::optional<std::string> description);
  void setRefusesInputs(bool refuses);
  int accessRequestCount() const;
  // Every running session's device stops delivering, with this sentence for the user.
  void failRunningSessions(const std::string& message);
  // Every running session reports these decoding counters, as a platform that decodes does.
  void reportDecoding(const DecodingStats& stats);
  // How many times the device list was read (each discovery refresh reads it once).
  int listingCount() const;
  bool screenCaptureDevicesAllowed() const;

  // CapturePlatform.
  std::int32_t allowScreenCaptureDevices() override;
  std::vector<ExternalCaptureDevice> externalDevices() const override;
  Subscription observeDeviceConnected(Executor& executor, std::function<void()> handler) override;
  Subscription observeDeviceDisconnected(Executor& executor, std::function<void()> handler) override;
  AuthorizationStatus authorizationStatus() const override;
  void requestAccess(std::function<void(bool)> answer) override;
  std::shared_ptr<CaptureDevice> deviceWithUniqueID(const std::string& uniqueID) override;
  DeviceInputResult makeDeviceInput(const std::shared_ptr<CaptureDevice>& device) override;
  std::shared_ptr<CaptureSession> makeSession() override;
  std::shared_ptr<VideoDataOutput> makeVideoDataOutput() override;
  std::shared_ptr<AudioPreviewOutput> makeAudioPreviewOutput() override;

 private:
  struct State;

  Executor& clock_;
  std::shared_ptr<State> state_;
};

}  // namespace vantel
