#pragma once
// The simulated session's inputs and outputs.

#include <atomic>
#include <mutex>
#include <optional>

#include "capture/capture_platform.hpp"
#include "capture/sim/sim_capture_device.hpp"

namespace vantel {

class SimDeviceInput final : public CaptureDeviceInput {
 public:
  explicit SimDeviceInput(std::shared_ptr<SimCaptureDevice> device) : device_(std::move(device)) {}
  std::string deviceUniqueID() const override { return device_->uniqueID(); }
  const std::shared_ptr<SimCaptureDevice>& device() const { return device_; }

 private:
  std::shared_ptr<SimCaptureDevice> device_;
};

class SimVideoDataOutput final : public VideoDataOutput, public std::enable_shared_from_this<SimVideoDataOutput> {
 public:
  void setSampleBufferDelegate(std::weak_ptr<SampleBufferDelegate> delegate, Executor* queue) override;

  // Called by the running session for each produced frame, on the device clock.
  void deliver(SampleBuffer sample);

 private:
  void handOver(std::uint64_t registration);

  std::mutex mutex_;
  std::weak_ptr<SampleBufferDelegate> delegate_;
  Executor* queue_ = nullptr;
  std::uint64_t registration_ = 0;      // jobs of an older registration deliver nothing
  std::optional<SampleBuffer> pending_;  // the one frame waiting on the queue
};

class SimAudioPreviewOutput final : public AudioPreviewOutput {
 public:
  void setVolume(float volume) override { volume_.store(volume); }
  float volume() const override { return volume_.load(); }

 private:
  std::atomic<float> volume_{1.0f};
};

}  // namespace vantel
