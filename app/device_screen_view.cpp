#include "app/device_screen_view.hpp"

#include "core/input/key_mapper.hpp"
#include "core/input/mac_key_code_to_hid.hpp"
#include "core/input/mac_keyboard.hpp"
#include "core/input/mac_modifier_flags.hpp"

namespace vantel {

namespace {

double secondsOf(Instant instant) { return toSeconds(instant.time_since_epoch()); }

bool commandHeld(const MacKeyEvent& event) { return (event.modifierFlags & MacModifierFlags::commandMask) != 0; }

}  // namespace

DeviceScreenView::DeviceScreenView(Executor& main) : main_(main) {}

DeviceScreenView::~DeviceScreenView() {
  // Both jobs refer to this view; cancelled, they are dropped unrun.
  pendingMove_.cancel();
  scrollFlush_.cancel();
}

std::shared_ptr<ScreenInputTarget> DeviceScreenView::bluetoothTarget() const {
  auto target = target_.lock();
  return target && target->mode() == ControlMode::bluetooth ? target : nullptr;
}

std::shared_ptr<ScreenInputTarget> DeviceScreenView::wdaTarget() const {
  auto target = target_.lock();
  return target && target->mode() == ControlMode::webDriverAgent ? target : nullptr;
}

CoordinateMapper DeviceScreenView::mapper(const ScreenInputTarget& target) const {
  return {viewSize_, target.videoSize(), target.deviceSize()};
}

template <class Send>
void DeviceScreenView::throttledSend(double time, CGPoint point, Send send) {
  pendingMove_.cancel();
  if (time - lastMoveSent_ >= moveInterval) {
    lastMoveSent_ = time;
    if (auto target = target_.lock()) send(*target, point);
    return;
  }
  // At most one move waits, and it carries the latest position.
  pendingMove_ = main_.postAfter(moveInterval, [this, point, send] {
    lastMoveSent_ = secondsOf(main_.now());
    if (auto target = target_.lock()) send(*target, point);
  });
}

void DeviceScreenView::mouseDown(const ScreenPointerEvent& event) {
  if (auto target = bluetoothTarget()) {
    const auto point = mapper(*target).normalizedPoint(event.location);
    if (!point) return;
    pendingMove_.cancel();
    liveTouching_ = true;
    target->pointerDown(*point);
  } else if (auto agent = wdaTarget()) {
    if (!mapper(*agent).devicePoint(event.location)) return;
    downPoint_ = event.location;
    downTime_ = event.time;
    firstMoveTime_.reset();
  }
}

void DeviceScreenView::mouseDragged(const ScreenPointerEvent& event) {
  if (auto target = bluetoothTarget()) {
    if (!liveTouching_) return;
    const auto point = mapper(*target).clampedNormalizedPoint(event.location);
    if (!point) return;
    throttledSend(event.time, *point, [](ScreenInputTarget& t, CGPoint p) { t.pointerDragged(p); });
  } else if (wdaTarget()) {
    if (downPoint_ && !firstMoveTime_ && classifier_.exceedsThreshold(*downPoint_, event.location)) {
      firstMoveTime_ = event.time;
    }
  }
}

void DeviceScreenView::mouseUp(const ScreenPointerEvent& event) {
  if (auto target = bluetoothTarget()) {
    if (!liveTouching_) return;
    const auto point = mapper(*target).clampedNormalizedPoint(event.location);
    pendingMove_.cancel();
    liveTouching_ = false;
    if (point) target->pointerUp(*point);
  } else if (auto agent = wdaTarget()) {
    wdaMouseUp(*agent, event);
  }
}

void DeviceScreenView::wdaMouseUp(ScreenInputTarget& target, const ScreenPointerEvent& event) {
  if (!downPoint_) return;
  const CGPoint down = *downPoint_;
  downPoint_.reset();
  const Gesture gesture = classifier_.classify(down, downTime_, event.location, event.time, firstMoveTime_);
  const CoordinateMapper map = mapper(target);
  const auto first = map.devicePoint(gesture.firstPoint());
  if (!first) return;
  if (std::holds_alternative<Gesture::Tap>(gesture.value)) {
    target.handle(Gesture::tap(*first));
  } else if (const auto* hold = std::get_if<Gesture::LongPress>(&gesture.value)) {
    target.handle(Gesture::longPress(*first, hold->duration));
  } else {
    const auto& drag = std::get<Gesture::Drag>(gesture.value);
    const auto end = map.clampedDevicePoint(drag.to);
    if (!end) return;
    target.handle(Gesture::drag(*first, *end, drag.pressDuration));
  }
}

void DeviceScreenView::mouseMoved(const ScreenPointerEvent& event) {
  auto target = bluetoothTarget();
  if (!target || liveTouching_) return;
  const auto point = mapper(*target).normalizedPoint(event.location);
  if (!point) return;
  throttledSend(event.time, *point, [](ScreenInputTarget& t, CGPoint p) { t.pointerHover(p); });
}

void DeviceScreenView::mouseEntered() {
  if (auto target = bluetoothTarget()) target->pointerEntered();
}

void DeviceScreenView::scrollWheel(const ScreenScrollEvent& event) {
  if (auto target = bluetoothTarget()) {
    if (!mapper(*target).normalizedPoint(event.location)) return;
    target->scroll(event.deltaX, event.deltaY, event.precise);
  } else if (auto agent = wdaTarget()) {
    wdaScroll(*agent, event);
  }
}

void DeviceScreenView::wdaScroll(ScreenInputTarget& target, const ScreenScrollEvent& event) {
  const CoordinateMapper map = mapper(target);
  const double scale = map.viewToDeviceScale();
  if (!(scale > 0)) return;
  const auto under = map.devicePoint(event.location);
  if (!under) return;
  const double multiplier = event.precise ? 1 : pointsPerLine;
  scroll_.add(scale * multiplier * event.deltaX, scale * multiplier * event.deltaY);
  const CGSize device = target.deviceSize();
  const CGPoint anchor = *under;
  scrollFlush_.cancel();
  scrollFlush_ = main_.postAfter(scrollReplayDelay, [this, anchor, device] {
    const auto drag = scroll_.flush(anchor, device);
    auto session = target_.lock();
    if (drag && session) session->handle(Gesture::drag(drag->from, drag->to, scrollPressDuration));
  });
}

bool DeviceScreenView::keyDown(const MacKeyEvent& event) {
  // Escape stops a paste on either channel instead of reaching the phone.
  if (event.keyCode == KeyMapper::KeyCode::escape) {
    if (auto target = target_.lock(); target && target->pasting()) {
      target->stopPaste();
      return true;
    }
  }
  if (auto target = bluetoothTarget()) {
    if (event.isRepeat) return true;
    const auto usage = MacKeyCodeToHID::usage(event.keyCode, target->isoKeyboard());
    if (!usage) return true;
    if (commandHeld(event)) {
      target->keyTap(*usage);
    } else {
      target->key(*usage, true);
      if (event.characters) target->textTyped(*event.characters);
    }
    return true;
  }
  if (auto agent = wdaTarget()) {
    const auto text = KeyMapper::text(event.keyCode, event.characters, commandHeld(event),
                                      (event.modifierFlags & MacModifierFlags::controlMask) != 0);
    if (!text) return false;
    // Text typed while control is not ready is lost, not queued.
    if (agent->controlReady()) agent->appendText(*text);
    return true;
  }
  return false;
}

bool DeviceScreenView::keyUp(const MacKeyEvent& event) {
  auto target = bluetoothTarget();
  if (!target) return false;
  if (const auto usage = MacKeyCodeToHID::usage(event.keyCode, target->isoKeyboard())) target->key(*usage, false);
  return true;
}

bool DeviceScreenView::flagsChanged(const MacKeyEvent& event) {
  auto target = bluetoothTarget();
  if (!target) return false;
  target->modifiersChanged(event.keyCode, event.modifierFlags);
  return true;
}

bool DeviceScreenView::keyEquivalent(const MacKeyEvent& event) {
  auto target = bluetoothTarget();
  if (!target || event.type != MacKeyEvent::Type::keyDown || !commandHeld(event)) return false;
  // The application's own shortcuts stay reachable; every other combination goes to the phone,
  // where Command is already down through the flags-changed path.
  const std::string characters = event.charactersIgnoringModifiers.value_or(std::string());
  if (MacKeyboard::isReservedCommandKey(characters)) return false;
  if ((event.modifierFlags & MacModifierFlags::shiftMask) != 0 && MacKeyboard::isReservedShiftCommandKey(characters)) {
    return false;
  }
  if (event.isRepeat) return true;
  if (const auto usage = MacKeyCodeToHID::usage(event.keyCode, target->isoKeyboard())) target->keyTap(*usage);
  return true;
}

bool DeviceScreenView::showsForbiddenCursor() const {
  auto target = bluetoothTarget();
  return target && !target->controlReady() && !target->hasDemoImage();
}

void DeviceScreenView::focusLost() {
  pendingMove_.cancel();
  liveTouching_ = false;
  auto target = target_.lock();
  if (!target) return;
  target->resetWheel();
  if (target->mode() == ControlMode::bluetooth) target->releaseAll();
}

}  // namespace vantel
