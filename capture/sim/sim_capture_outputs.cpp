#include "capture/sim/sim_capture_outputs.hpp"

namespace vantel {

void SimVideoDataOutput::setSampleBufferDelegate(std::weak_ptr<SampleBufferDelegate> delegate, Executor* queue) {
  std::lock_guard lock(mutex_);
  delegate_ = std::move(delegate);
  queue_ = queue;
  ++registration_;
  pending_.reset();
}

// Late frames are discarded: a frame still waiting when the next arrives is replaced by it,
// so the delegate always gets the newest and its queue never holds more than one.
void SimVideoDataOutput::deliver(SampleBuffer sample) {
  std::lock_guard lock(mutex_);
  if (!queue_) return;
  const bool jobWaiting = pending_.has_value();
  pending_ = std::move(sample);
  if (jobWaiting) return;
  queue_->post([self = shared_from_this(), registration = registration_] { self->handOver(registration); });
}

void SimVideoDataOutput::handOver(std::uint64_t registration) {
  std::optional<SampleBuffer> sample;
  std::shared_ptr<SampleBufferDelegate> delegate;
  {
    std::lock_guard lock(mutex_);
    if (registration != registration_) return;
    sample = std::exchange(pending_, std::nullopt);
    delegate = delegate_.lock();
  }
  if (sample && delegate) delegate->captureOutput(*sample);
}

}  // namespace vantel
