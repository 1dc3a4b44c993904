#pragma once
// The capture session of a phone's own screen stream: running, it opens the phone's
// audio/video interface (UsbPhoneStream), decodes the pictures into the video output and
// plays the sound into the audio monitor; the sound is asked for only when the session has
// an audio monitor. What ends the stream on its own reaches the runtime-error handler as the
// sentence the user sees.

#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "capture/capture_platform.hpp"
#include "capture/sample_hand_off.hpp"
#include "capture/usb/usb_phone_stream.hpp"
#include "core/runtime/thread_queue.hpp"

namespace vantel {

class UsbRecording;

class UsbCaptureDevice final : public CaptureDevice {
 public:
  explicit UsbCaptureDevice(std::string serial) : serial_(std::move(serial)) {}
  std::string uniqueID() const override { return serial_; }

 private:
  std::string serial_;
};

class UsbDeviceInput final : public CaptureDeviceInput {
 public:
  explicit UsbDeviceInput(std::string serial) : serial_(std::move(serial)) {}
  std::string deviceUniqueID() const override { return serial_; }

 private:
  std::string serial_;
};

class UsbVideoDataOutput final : public VideoDataOutput {
 public:
  void setSampleBufferDelegate(std::weak_ptr<SampleBufferDelegate> delegate, Executor* queue) override {
    handOff_->setDelegate(std::move(delegate), queue);
  }
  // From the decoder's thread.
  void deliver(SampleBuffer sample) { handOff_->deliver(std::move(sample)); }

 private:
  std::shared_ptr<SampleHandOff> handOff_ = std::make_shared<SampleHandOff>();
};

// What the sessions share with the platform that made them.
struct UsbCaptureContext {
  std::shared_ptr<UsbTransport> transport;
  UsbPhoneStreamOptions stream;  // wantAudio and restartInSamePlug are set per run
  bool allowHardwareDecoding = true;

  // Phones that streamed since they were last plugged in.
  std::mutex mutex;
  std::set<std::string> streamedThisPlug;
};

class UsbCaptureSession final : public CaptureSession {
 public:
  explicit UsbCaptureSession(std::shared_ptr<UsbCaptureContext> context);
  ~UsbCaptureSession() override;
  UsbCaptureSession(const UsbCaptureSession&) = delete;
  UsbCaptureSession& operator=(const UsbCaptureSession&) = delete;

  void beginConfiguration() override;
  void commitConfiguration() override;
  std::vector<std::shared_ptr<CaptureDeviceInput>> inputs() const override;
  std::vector<std::shared_ptr<CaptureOutput>> outputs() const override;
  bool canAddInput(const std::shared_ptr<CaptureDeviceInput>& input) const override;
  void addInput(std::shared_ptr<CaptureDeviceInput> input) override;
  void removeInput(const std::shared_ptr<CaptureDeviceInput>& input) override;
  bool canAddOutput(const std::shared_ptr<CaptureOutput>& output) const override;
  void addOutput(std::shared_ptr<CaptureOutput> output) override;
  void removeOutput(const std::shared_ptr<CaptureOutput>& output) override;
  void startRunning() override;
  void stopRunning() override;
  bool isRunning() const override;
  void setRuntimeErrorHandler(std::function<void(const CapturePlatformError&)> handler) override;
  void setDecodingStatsHandler(std::function<void(const DecodingStats&)> handler) override;
  // The stream as it arrives, without re-encoding (UsbRecording).
  bool startRecording(MovieRecording recording) override;
  void stopRecording() override;

 private:
  struct Relay;
  struct Run;
  // Callers hold mutex_. Stopping waits for the phone, at most its stop time.
  void rebuildLocked();
  void teardownLocked();

  std::shared_ptr<UsbCaptureContext> context_;
  std::shared_ptr<Relay> relay_;
  std::shared_ptr<UsbRecording> recording_;
  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<CaptureDeviceInput>> inputs_;
  std::vector<std::shared_ptr<CaptureOutput>> outputs_;
  bool running_ = false;
  int configuring_ = 0;
  std::unique_ptr<Run> run_;
  // The stream's serial executor, "vtl.capture.usb"; made with the session.
  std::unique_ptr<ThreadQueue> queue_;
};

}  // namespace vantel
