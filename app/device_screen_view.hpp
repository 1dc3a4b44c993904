#pragma once
// The screen view's behaviour, without a window system: host events in view points with their
// event times (seconds on the main executor's clock) become calls on the session, with the
// timing each channel needs. Live on the Bluetooth channel (moves throttled to one every 1/60 s,
// the latest position kept); recorded and classified at release on the WebDriverAgent channel,
// where a burst of scrolling is replayed as one drag. Main executor only.

#include <cstdint>
#include <memory>
#include <optional>

#include "app/screen_input_target.hpp"
#include "core/geometry/geometry.hpp"
#include "core/input/coordinate_mapper.hpp"
#include "core/input/gesture_classifier.hpp"
#include "core/input/mac_key_event.hpp"
#include "core/input/scroll_accumulator.hpp"
#include "core/runtime/executor.hpp"

namespace vantel {

struct ScreenPointerEvent {
  CGPoint location;  // view points, y downward
  double time = 0;
};

struct ScreenScrollEvent {
  CGPoint location;
  double time = 0;
  double deltaX = 0;
  double deltaY = 0;
  bool precise = false;  // trackpad points rather than wheel lines
};

class DeviceScreenView {
 public:
  static constexpr double moveInterval = 1.0 / 60;
  static constexpr double scrollReplayDelay = 0.12;
  static constexpr double pointsPerLine = 12;
  static constexpr double scrollPressDuration = 0.05;

  explicit DeviceScreenView(Executor& main);
  ~DeviceScreenView();
  DeviceScreenView(const DeviceScreenView&) = delete;
  DeviceScreenView& operator=(const DeviceScreenView&) = delete;

  void setTarget(std::weak_ptr<ScreenInputTarget> target) { target_ = std::move(target); }
  void setViewSize(CGSize size) { viewSize_ = size; }

  void mouseDown(const ScreenPointerEvent& event);
  void mouseDragged(const ScreenPointerEvent& event);
  void mouseUp(const ScreenPointerEvent& event);
  void mouseMoved(const ScreenPointerEvent& event);
  void mouseEntered();
  void scrollWheel(const ScreenScrollEvent& event);

  // Each returns true when the view took the event, false to pass it on.
  bool keyDown(const MacKeyEvent& event);
  bool keyUp(const MacKeyEvent& event);
  bool flagsChanged(const MacKeyEvent& event);
  // A Command combination before the menus see it.
  bool keyEquivalent(const MacKeyEvent& event);

  // The pointer shows that clicks go nowhere: Bluetooth control not ready outside a demo.
  bool showsForbiddenCursor() const;

  // The view lost the keyboard focus or its window stopped being active: nothing stays held.
  void focusLost();

  bool liveTouching() const { return liveTouching_; }

 private:
  std::shared_ptr<ScreenInputTarget> bluetoothTarget() const;
  std::shared_ptr<ScreenInputTarget> wdaTarget() const;
  CoordinateMapper mapper(const ScreenInputTarget& target) const;
  template <class Send>
  void throttledSend(double time, CGPoint point, Send send);
  void wdaMouseUp(ScreenInputTarget& target, const ScreenPointerEvent& event);
  void wdaScroll(ScreenInputTarget& target, const ScreenScrollEvent& event);

  Executor& main_;
  std::weak_ptr<ScreenInputTarget> target_;
  CGSize viewSize_;
  GestureClassifier classifier_{6, 0.5, 0.05, 2};
  ScrollAccumulator scroll_{0, 0, 0.6};
  TimerHandle scrollFlush_;
  std::optional<CGPoint> downPoint_;
  double downTime_ = 0;
  std::optional<double> firstMoveTime_;
  bool liveTouching_ = false;
  double lastMoveSent_ = 0;
  TimerHandle pendingMove_;
};

}  // namespace vantel
