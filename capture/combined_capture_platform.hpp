#pragma once
// Several capture platforms seen as one: their devices listed together (in the order of the
// platforms), each device's session, outputs and permission taken from the platform that
// listed it. The shell offers the phones' own USB streams and the V4L2 sources this way.

#include <memory>
#include <vector>

#include "capture/capture_platform.hpp"

namespace vantel {

class CombinedCapturePlatform final : public CapturePlatform {
 public:
  explicit CombinedCapturePlatform(std::vector<std::shared_ptr<CapturePlatform>> platforms);

  // Every platform is asked; the first failure's status, else 0.
  std::int32_t allowScreenCaptureDevices() override;
  std::vector<ExternalCaptureDevice> externalDevices() const override;
  Subscription observeDeviceConnected(Executor& executor, std::function<void()> handler) override;
  Subscription observeDeviceDisconnected(Executor& executor, std::function<void()> handler) override;
  // Authorised when any platform is: each platform's own device then says whether it opens.
  AuthorizationStatus authorizationStatus() const override;
  void requestAccess(std::function<void(bool)> answer) override;
  std::shared_ptr<CaptureDevice> deviceWithUniqueID(const std::string& uniqueID) override;
  DeviceInputResult makeDeviceInput(const std::shared_ptr<CaptureDevice>& device) override;
  std::shared_ptr<CaptureSession> makeSession() override;
  std::shared_ptr<VideoDataOutput> makeVideoDataOutput() override;
  std::shared_ptr<AudioPreviewOutput> makeAudioPreviewOutput() override;
  // The first platform's that has an encoder.
  std::shared_ptr<FrameRecorder> makeFrameRecorder(MovieRecording recording) override;

 private:
  std::vector<std::shared_ptr<CapturePlatform>> platforms_;
};

}  // namespace vantel
