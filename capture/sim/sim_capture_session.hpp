#pragma once
// A simulated capture session. While running, it samples its input device's frame source
// on the device clock, one frame at once and then one every 1/rate seconds, and hands each
// frame to its video outputs. A device that is unplugged, or a new configuration, ends the
// current stream; committing a configuration while running starts the new one.

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "capture/capture_platform.hpp"
#include "capture/sim/sim_capture_device.hpp"

namespace vantel {

class SimCaptureSession final : public CaptureSession, public std::enable_shared_from_this<SimCaptureSession> {
 public:
  // `refusesInputs` is asked at each canAddInput, so that a test can make adding fail.
  SimCaptureSession(Executor& deviceClock, std::function<bool()> refusesInputs)
      : clock_(deviceClock), refusesInputs_(std::move(refusesInputs)) {}
  ~SimCaptureSession() override;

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

  // Scripting: the device stops delivering on its own, as an unplugged phone does. A session
  // that is not running says nothing.
  void failRunning(const std::string& message);
  // Scripting: the counters a platform that decodes would report. Said only while running.
  void reportDecoding(const DecodingStats& stats);

 private:
  // Starts a new frame stream if running; callers hold mutex_.
  void restartStreamLocked();
  void produceFrame(std::uint64_t stream);

  Executor& clock_;
  std::function<bool()> refusesInputs_;
  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<CaptureDeviceInput>> inputs_;
  std::vector<std::shared_ptr<CaptureOutput>> outputs_;
  bool running_ = false;
  int configuring_ = 0;
  std::uint64_t stream_ = 0;  // frames of an older stream are not produced
  TimerHandle nextFrame_;
  std::function<void(const CapturePlatformError&)> onRuntimeError_;  // guarded by mutex_
  std::function<void(const DecodingStats&)> onDecodingStats_;         // guarded by mutex_
};

}  // namespace vantel
