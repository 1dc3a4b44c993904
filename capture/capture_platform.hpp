#pragma once
// Everything discovery and the capture controller need from the operating system's capture
// stack, and nothing more. Implementations: capture/sim (simulated devices) and capture/gst
// (GStreamer, V4L2 devices). All calls may be made from any thread unless noted.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "capture/decoding_stats.hpp"
#include "capture/movie_recording.hpp"
#include "capture/sample_buffer.hpp"
#include "core/runtime/executor.hpp"
#include "core/runtime/observable.hpp"

namespace vantel {

enum class MediaType { video, audio, muxed };

// An external capture device as the platform lists it.
struct ExternalCaptureDevice {
  std::string uniqueID;
  std::string localizedName;
  std::string modelID;
  std::string manufacturer;
  std::vector<MediaType> mediaTypes;

  bool hasMediaType(MediaType type) const {
    return std::find(mediaTypes.begin(), mediaTypes.end(), type) != mediaTypes.end();
  }
  bool operator==(const ExternalCaptureDevice&) const = default;
};

// Camera permission for video, with the platform's raw values.
enum class AuthorizationStatus : std::int32_t { notDetermined = 0, restricted = 1, denied = 2, authorized = 3 };

// A failure the platform describes itself (opening a device input, a stream that breaks): a
// cause, which the user reads after the session's own words, or, with `sentence`, the whole
// sentence the user reads (a phone's own stream can say exactly what to do on the phone).
struct CapturePlatformError {
  std::string description;
  bool sentence = false;
  bool operator==(const CapturePlatformError&) const = default;
};

class CaptureDevice {
 public:
  virtual ~CaptureDevice() = default;
  virtual std::string uniqueID() const = 0;
};

class CaptureDeviceInput {
 public:
  virtual ~CaptureDeviceInput() = default;
  virtual std::string deviceUniqueID() const = 0;
};

class CaptureOutput {
 public:
  virtual ~CaptureOutput() = default;
};

// Receives frames on the queue it was registered with.
class SampleBufferDelegate {
 public:
  virtual ~SampleBufferDelegate() = default;
  virtual void captureOutput(const SampleBuffer& sample) = 0;
};

// Always discards late frames: while a frame waits on the delegate's queue, a newer one
// replaces it instead of queueing behind it.
class VideoDataOutput : public CaptureOutput {
 public:
  // The delegate is held weakly. `queue` must outlive the registration; once a new one
  // (or none) is set, nothing more is posted to the old queue.
  virtual void setSampleBufferDelegate(std::weak_ptr<SampleBufferDelegate> delegate, Executor* queue) = 0;
};

// Plays the device's sound on this machine.
class AudioPreviewOutput : public CaptureOutput {
 public:
  virtual void setVolume(float volume) = 0;
  virtual float volume() const = 0;
};

// startRunning and stopRunning may block: call them on a queue of their own.
class CaptureSession {
 public:
  virtual ~CaptureSession() = default;
  virtual void beginConfiguration() = 0;
  virtual void commitConfiguration() = 0;
  virtual std::vector<std::shared_ptr<CaptureDeviceInput>> inputs() const = 0;
  virtual std::vector<std::shared_ptr<CaptureOutput>> outputs() const = 0;
  virtual bool canAddInput(const std::shared_ptr<CaptureDeviceInput>& input) const = 0;
  virtual void addInput(std::shared_ptr<CaptureDeviceInput> input) = 0;
  virtual void removeInput(const std::shared_ptr<CaptureDeviceInput>& input) = 0;
  virtual bool canAddOutput(const std::shared_ptr<CaptureOutput>& output) const = 0;
  virtual void addOutput(std::shared_ptr<CaptureOutput> output) = 0;
  virtual void removeOutput(const std::shared_ptr<CaptureOutput>& output) = 0;
  virtual void startRunning() = 0;
  virtual void stopRunning() = 0;
  virtual bool isRunning() const = 0;
  // Who hears of a failure after startRunning (a device that another program holds, a stream
  // that breaks): called on any thread, at most once per run, with a French description that
  // names the device and the cause. A session that cannot fail that way never calls it.
  virtual void setRuntimeErrorHandler(std::function<void(const CapturePlatformError& error)> handler) {
    (void)handler;
  }
  // Who hears how the session's own decoding goes (a platform whose devices send coded
  // pictures): called on any thread about once a second while pictures come, and at once when
  // decoding falls behind. A session that does not decode never calls it.
  virtual void setDecodingStatsHandler(std::function<void(const DecodingStats& stats)> handler) { (void)handler; }
  // Starts writing what the running session captures into movie files; false when this
  // session cannot record (`recording.ended` is then never called). One recording at a time:
  // a second start while one runs is refused.
  virtual bool startRecording(MovieRecording recording) {
    (void)recording;
    return false;
  }
  // Ends the recording, if one runs; its files are finished and `ended` called.
  virtual void stopRecording() {}
};

class CapturePlatform {
 public:
  using DeviceInputResult = std::variant<std::shared_ptr<CaptureDeviceInput>, CapturePlatformError>;

  virtual ~CapturePlatform() = default;

  // Lets phones attached by USB appear as external capture devices; 0 on success.
  virtual std::int32_t allowScreenCaptureDevices() = 0;
  // The external capture devices present now, in the platform's order.
  virtual std::vector<ExternalCaptureDevice> externalDevices() const = 0;
  // One call per device that arrives or leaves, on `executor`, until the subscription ends.
  [[nodiscard]] virtual Subscription observeDeviceConnected(Executor& executor, std::function<void()> handler) = 0;
  [[nodiscard]] virtual Subscription observeDeviceDisconnected(Executor& executor, std::function<void()> handler) = 0;

  virtual AuthorizationStatus authorizationStatus() const = 0;
  // Asks the user; `answer` is called once, later, on a thread of the platform's choosing.
  virtual void requestAccess(std::function<void(bool granted)> answer) = 0;

  // None when no present device has that identifier.
  virtual std::shared_ptr<CaptureDevice> deviceWithUniqueID(const std::string& uniqueID) = 0;
  virtual DeviceInputResult makeDeviceInput(const std::shared_ptr<CaptureDevice>& device) = 0;
  virtual std::shared_ptr<CaptureSession> makeSession() = 0;
  virtual std::shared_ptr<VideoDataOutput> makeVideoDataOutput() = 0;
  virtual std::shared_ptr<AudioPreviewOutput> makeAudioPreviewOutput() = 0;
  // Encodes raw pictures into `recording`'s files, for a session that cannot record them
  // itself; none when this platform has no encoder.
  virtual std::shared_ptr<FrameRecorder> makeFrameRecorder(MovieRecording recording) {
    (void)recording;
    return nullptr;
  }
};

}  // namespace vantel
