#pragma once
// The picture the screen view shows: the capture controller's latest frame as it arrives, or
// the demo picture. Frames are handed over by reference on the frame queue and taken on the
// render thread; neither waits for the other beyond swapping one pointer. The view is woken
// through Qt's event queue, at most once per shown frame.

#include <QImage>
#include <QObject>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>

#include "core/image/frame.hpp"

namespace vantel {

class CaptureController;

class LivePicture : public std::enable_shared_from_this<LivePicture> {
 public:
  using Clock = std::chrono::steady_clock;

  // The size the view shows the picture at, in pixels, and its corner radius there.
  struct Target {
    QSize pixels;
    double cornerRadius = 0;
    bool operator==(const Target&) const = default;
  };

  struct Shown {
    std::shared_ptr<const Frame> frame;
    Clock::time_point arrival;
    std::uint64_t serial = 0;
    // The frame already drawn at `drawnFor`, when it was known as the frame came.
    QImage drawn;
    Target drawnFor;
  };

  // The frame drawn at `target`: premultiplied ARGB with the corners rounded off.
  static QImage draw(const Frame& frame, const Target& target);

  // Any thread. When the view's size is known the frame is drawn at it here, on the caller's
  // thread (the frame queue), so that the render thread only uploads it.
  void put(std::shared_ptr<const Frame> frame);
  // Render thread: the size the next frames are drawn at.
  void setTarget(Target target);
  // Takes the latest frame for drawing; the next `put` wakes the view again.
  Shown take();
  Shown peek() const;

  // Feeds this picture from `controller` until `stopListening` or the picture goes.
  void listen(CaptureController& controller);
  static void stopListening(CaptureController& controller);

  // GUI thread. `wake` is invoked through the receiver's event queue.
  void setReceiver(QObject* receiver, std::function<void()> wake);

 private:
  mutable std::mutex mutex_;
  Shown latest_;
  Target target_;
  bool wakePending_ = false;
  QObject* receiver_ = nullptr;  // under the mutex; cleared before the receiver goes
  std::function<void()> wake_;
};

}  // namespace vantel
