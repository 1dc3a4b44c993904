#pragma once
// The simulated session's inputs and outputs.

#include <atomic>

#include "capture/capture_platform.hpp"
#include "capture/sample_hand_off.hpp"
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

class SimVideoDataOutput final : public VideoDataOutput {
 public:
  void setSampleBufferDelegate(std::weak_ptr<SampleBufferDelegate> delegate, Executor* queue) override {
    handOff_->setDelegate(std::move(delegate), queue);
  }

  // Called by the running session for each produced frame, on the device clock.
  void deliver(SampleBuffer sample) { handOff_->deliver(std::move(sample)); }

 private:
  std::shared_ptr<SampleHandOff> handOff_ = std::make_shared<SampleHandOff>();
};

class SimAudioPreviewOutput final : public AudioPreviewOutput {
 public:
  void setVolume(float volume) override { volume_.store(volume); }
  float volume() const override { return volume_.load(); }

 private:
  std::atomic<float> volume_{1.0f};
};

}  // namespace vantel
