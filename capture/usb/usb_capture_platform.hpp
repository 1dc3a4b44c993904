#pragma once
// The capture platform of phones' own screen streams over their USB cable. Allowing screen
// capture devices switches every plugged phone (and every phone plugged later) into its
// audio/video configuration; a phone that shows that configuration is a capture device of
// type muxed, model "iOS Device", whose identifier is its USB serial, the usbmux UDID, so
// that the session pairs it with the phone usbmux knows. A switch counts once the phone came
// back with that configuration; one that keeps coming back without it is asked twice per plug.
// Phones this platform switched go back to their usual configurations when it ends (the
// application quits), checked and asked again if need be.
//
// Hot-plug is handled on the executor given in the options.

#include <chrono>
#include <memory>
#include <string>

#include "capture/capture_platform.hpp"
#include "capture/usb/usb_phone_stream.hpp"
#include "capture/usb/usb_transport.hpp"

namespace vantel {

struct UsbCapturePlatformOptions {
  // Where hot-plug notices are handled (the main executor); it must outlive the platform.
  Executor* executor = nullptr;
  std::string audioSink = "autoaudiosink";
  bool allowHardwareDecoding = true;
  // Time-outs and sizes of each stream (audio is asked for when the session plays it).
  UsbPhoneStreamOptions stream;
  // At the end, each phone switched is asked back to its usual configurations up to this
  // many times, each time given this long to come back so (it re-enumerates in about a second).
  int switchBackAttempts = 3;
  std::chrono::milliseconds switchBackWait{2500};
};

class UsbCapturePlatform final : public CapturePlatform {
 public:
  UsbCapturePlatform(std::shared_ptr<UsbTransport> transport, UsbCapturePlatformOptions options);
  ~UsbCapturePlatform() override;
  UsbCapturePlatform(const UsbCapturePlatform&) = delete;
  UsbCapturePlatform& operator=(const UsbCapturePlatform&) = delete;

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
  // GStreamer's encoders, for a grabber's pictures (UsbRecording).
  std::shared_ptr<FrameRecorder> makeFrameRecorder(MovieRecording recording) override;

  // A phone listed as a capture device: one that shows its audio/video configuration.
  static ExternalCaptureDevice deviceOf(const UsbPhone& phone);

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace vantel
