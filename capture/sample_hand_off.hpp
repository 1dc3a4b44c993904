#pragma once
// How a video output hands frames to its delegate: on the delegate's queue, newest first. A
// frame still waiting when the next arrives is replaced by it, so late frames are dropped
// rather than queued and the queue never holds more than one.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "capture/capture_platform.hpp"

namespace vantel {

class SampleHandOff final : public std::enable_shared_from_this<SampleHandOff> {
 public:
  // As VideoDataOutput::setSampleBufferDelegate: nothing more reaches an older registration.
  void setDelegate(std::weak_ptr<SampleBufferDelegate> delegate, Executor* queue);
  // From the thread that produces frames.
  void deliver(SampleBuffer sample);

 private:
  void handOver(std::uint64_t registration);

  std::mutex mutex_;
  std::weak_ptr<SampleBufferDelegate> delegate_;
  Executor* queue_ = nullptr;
  std::uint64_t registration_ = 0;      // jobs of an older registration deliver nothing
  std::optional<SampleBuffer> pending_;  // the one frame waiting on the queue
};

}  // namespace vantel
