#include "capture/sample_hand_off.hpp"

namespace vantel {

void SampleHandOff::setDelegate(std::weak_ptr<SampleBufferDelegate> delegate, Executor* queue) {
  std::optional<SampleBuffer> dropped;  // a frame is released outside the lock
  std::lock_guard lock(mutex_);
  delegate_ = std::move(delegate);
  queue_ = queue;
  ++registration_;
  dropped = std::exchange(pending_, std::nullopt);
}

void SampleHandOff::deliver(SampleBuffer sample) {
  std::optional<SampleBuffer> replaced;  // released after the lock
  std::lock_guard lock(mutex_);
  if (queue_ == nullptr) return;
  const bool jobWaiting = pending_.has_value();
  replaced = std::exchange(pending_, std::move(sample));
  if (jobWaiting) return;
  queue_->post([self = shared_from_this(), registration = registration_] { self->handOver(registration); });
}

void SampleHandOff::handOver(std::uint64_t registration) {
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
