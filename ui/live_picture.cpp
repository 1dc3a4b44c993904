#include "ui/live_picture.hpp"

#include <QMetaObject>

#include "capture/capture_controller.hpp"
#include "core/image/frame_scaler.hpp"

namespace vantel {

QImage LivePicture::draw(const Frame& frame, const Target& target) {
  if (target.pixels.isEmpty()) return {};
  QImage image(target.pixels, QImage::Format_ARGB32_Premultiplied);
  FrameScaler::draw(frame, {reinterpret_cast<std::uint32_t*>(image.bits()), image.width(), image.height(),
                            image.bytesPerLine() / 4, target.cornerRadius});
  return image;
}

void LivePicture::setTarget(Target target) {
  std::lock_guard lock(mutex_);
  target_ = target;
}

void LivePicture::put(std::shared_ptr<const Frame> frame) {
  const auto arrival = Clock::now();
  Target target;
  {
    std::lock_guard lock(mutex_);
    target = target_;
  }
  QImage drawn = frame ? draw(*frame, target) : QImage();
  std::shared_ptr<const Frame> previous;
  QImage previousDrawn;
  std::lock_guard lock(mutex_);
  previous = std::move(latest_.frame);
  previousDrawn = std::move(latest_.drawn);
  latest_.frame = std::move(frame);
  latest_.drawn = std::move(drawn);
  latest_.drawnFor = target;
  latest_.arrival = arrival;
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
