#include "ui/live_picture.hpp"

#include <QMetaObject>

#include "capture/capture_controller.hpp"

namespace vantel {

void LivePicture::put(std::shared_ptr<const Frame> frame) {
  std::shared_ptr<const Frame> previous;
  std::lock_guard lock(mutex_);
  previous = std::move(latest_.frame);
  latest_.frame = std::move(frame);
  latest_.arrival = Clock::now();
  ++latest_.serial;
  if (wakePending_ || receiver_ == nullptr || !wake_) return;
  // Posting to a live object is safe from any thread; Qt drops the event if the object goes
  // before it is delivered.
  wakePending_ = true;
  QMetaObject::invokeMethod(receiver_, wake_, Qt::QueuedConnection);
}

LivePicture::Shown LivePicture::take() {
  std::lock_guard lock(mutex_);
  wakePending_ = false;
  return latest_;
}

LivePicture::Shown LivePicture::peek() const {
  std::lock_guard lock(mutex_);
  return latest_;
}

void LivePicture::listen(CaptureController& controller) {
  controller.setFrameListener([weak = weak_from_this()](const std::shared_ptr<const Frame>& frame) {
    if (auto self = weak.lock()) self->put(frame);
  });
  if (auto frame = controller.latestFrame()) put(std::move(frame));
}

void LivePicture::stopListening(CaptureController& controller) { controller.setFrameListener(nullptr); }

void LivePicture::setReceiver(QObject* receiver, std::function<void()> wake) {
  std::lock_guard lock(mutex_);
  receiver_ = receiver;
  wake_ = std::move(wake);
  wakePending_ = false;
}

}  // namespace vantel
