#include "ui/device_screen_item.hpp"

#include <QCursor>
#include <QGuiApplication>
#include <QQuickWindow>
#include <QSGImageNode>
#include <QSGSimpleRectNode>
#include <atomic>
#include <ctime>

#include "core/input/coordinate_mapper.hpp"
#include "core/runtime/executor.hpp"
#include "core/runtime/log.hpp"
#include "ui/device_bridge.hpp"

namespace vantel {

namespace {

// X11 and Wayland both give evdev codes plus 8 as the native scan code.
constexpr std::uint32_t evdevOffset = 8;

double threadCPUSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

CGPoint pointOf(QPointF position) { return {position.x(), position.y()}; }

}  // namespace

DeviceScreenItem::DeviceScreenItem(QQuickItem* parent) : QQuickItem(parent) {
  setFlag(ItemHasContents);
  setFlag(ItemIsFocusScope, false);
  setAcceptedMouseButtons(Qt::LeftButton);
  setAcceptHoverEvents(true);
  setActiveFocusOnTab(true);
  // A press on the phone is the phone's: no drag handler of the window may take it over.
  setKeepMouseGrab(true);
  auto* bridge = DeviceBridge::instance();
  if (bridge == nullptr) qFatal("DeviceScreen: the shell creates DeviceBridge before loading the views");
  view_ = std::make_unique<DeviceScreenView>(bridge->mainExecutor());
  picture_ = bridge->picture();
  picture_->setReceiver(this, [this] { update(); });
  connect(bridge, &DeviceBridge::inputTargetChanged, this, &DeviceScreenItem::followTarget);
  connect(bridge, &DeviceBridge::stateChanged, this, &DeviceScreenItem::refreshCursor);
  followTarget();
}

DeviceScreenItem::~DeviceScreenItem() {
  // No wake-up may be posted to this item once it starts going, nor timing taken.
  picture_->setReceiver(nullptr, {});
  disconnect(renderedConnection_);
}

void DeviceScreenItem::setCornerRadius(qreal radius) {
  if (qFuzzyCompare(radius, cornerRadius_)) return;
  cornerRadius_ = radius;
  emit cornerRadiusChanged();
  update();
}

DeviceScreenItem::Timing DeviceScreenItem::takeTiming() {
  std::lock_guard lock(timingMutex_);
  measuring_ = true;
  return std::exchange(timing_, {});
}

void DeviceScreenItem::followTarget() {
  view_->setTarget(DeviceBridge::instance()->inputTarget());
  refreshCursor();
}

double DeviceScreenItem::eventTime() const {
  // Event times on the executor's clock, so that they compare with its delayed jobs.
  return toSeconds(DeviceBridge::instance()->mainExecutor().now().time_since_epoch());
}

void DeviceScreenItem::refreshCursor() {
  const bool forbidden = view_->showsForbiddenCursor();
  if (forbidden != forbiddenCursor_) {
    forbiddenCursor_ = forbidden;
    emit forbiddenCursorChanged();
  }
  setCursor(forbidden ? Qt::ForbiddenCursor : Qt::ArrowCursor);
  followPointer();
}

void DeviceScreenItem::followPointer() { desktopShortcuts_.setPointerInside(hovered_ && !forbiddenCursor_); }

void DeviceScreenItem::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
  QQuickItem::geometryChange(newGeometry, oldGeometry);
  view_->setViewSize({newGeometry.width(), newGeometry.height()});
  update();
}

void DeviceScreenItem::itemChange(ItemChange change, const ItemChangeData& value) {
  QQuickItem::itemChange(change, value);
  if (change == ItemVisibleHasChanged && !value.boolValue) {
    hovered_ = false;
    followPointer();
  }
  if (change != ItemSceneChange) return;
  desktopShortcuts_.setWindow(value.window);
  disconnect(activeConnection_);
  disconnect(renderedConnection_);
  if (value.window == nullptr) return;
  activeConnection_ =
      connect(value.window, &QWindow::activeChanged, this, &DeviceScreenItem::windowActiveChanged);
  renderedConnection_ = connect(value.window, &QQuickWindow::afterRendering, this,
                                &DeviceScreenItem::frameRendered, Qt::DirectConnection);
}

void DeviceScreenItem::windowActiveChanged() {
  if (window() != nullptr && !window()->isActive()) {
    view_->focusLost();
    keyboard_.releaseAll();
  }
}

void DeviceScreenItem::frameRendered() {
  // Render thread, after the scene graph has drawn the frame this item prepared.
  // How long a start takes, to the picture a user waits for, is read in the log.
  static std::atomic<bool> shownOnce = false;
  if (drawnSerial_ != 0 && !shownOnce.exchange(true)) Log::app().notice("The phone's picture is on screen");
  std::lock_guard lock(timingMutex_);
  if (!awaitingRender_ || !measuring_) return;
  timing_.arrivalToShown.push_back(
      std::chrono::duration<double>(LivePicture::Clock::now() - *awaitingRender_).count());
  awaitingRender_.reset();
}

void DeviceScreenItem::mousePressEvent(QMouseEvent* event) {
  forceActiveFocus(Qt::MouseFocusReason);
  view_->mouseDown({pointOf(event->position()), eventTime()});
  event->accept();
}

void DeviceScreenItem::mouseMoveEvent(QMouseEvent* event) {
  view_->mouseDragged({pointOf(event->position()), eventTime()});
}

void DeviceScreenItem::mouseReleaseEvent(QMouseEvent* event) {
  view_->mouseUp({pointOf(event->position()), eventTime()});
}

void DeviceScreenItem::hoverEnterEvent(QHoverEvent* event) {
  hovered_ = true;
  view_->mouseEntered();
  refreshCursor();
  view_->mouseMoved({pointOf(event->position()), eventTime()});
}

void DeviceScreenItem::hoverMoveEvent(QHoverEvent* event) {
  view_->mouseMoved({pointOf(event->position()), eventTime()});
}

void DeviceScreenItem::hoverLeaveEvent(QHoverEvent* event) {
  QQuickItem::hoverLeaveEvent(event);
  hovered_ = false;
  followPointer();
}

void DeviceScreenItem::setSendsDesktopShortcuts(bool on) {
  if (on == desktopShortcuts_.wanted()) return;
  desktopShortcuts_.setWanted(on);
  emit sendsDesktopShortcutsChanged();
}

void DeviceScreenItem::wheelEvent(QWheelEvent* event) {
  ScreenScrollEvent scroll{pointOf(event->position()), eventTime(), 0, 0, false};
  if (!event->pixelDelta().isNull()) {
    scroll.precise = true;
    scroll.deltaX = event->pixelDelta().x();
    scroll.deltaY = event->pixelDelta().y();
  } else {
    // One notch is 120 eighths of a degree, one line.
    scroll.deltaX = event->angleDelta().x() / 120.0;
    scroll.deltaY = event->angleDelta().y() / 120.0;
  }
  view_->scrollWheel(scroll);
  event->accept();
}

std::optional<MacKeyEvent> DeviceScreenItem::macEvent(QKeyEvent* event, bool pressed) {
  if (event->nativeScanCode() < evdevOffset) return std::nullopt;
  std::optional<std::string> characters;
  if (!event->text().isEmpty()) characters = event->text().toStdString();
  return keyboard_.event(event->nativeScanCode() - evdevOffset, pressed, event->isAutoRepeat(), characters,
                         static_cast<std::uint32_t>(event->key()));
}

bool DeviceScreenItem::event(QEvent* event) {
  if (event->type() == QEvent::ShortcutOverride) {
    auto* key = static_cast<QKeyEvent*>(event);
    // Without Ctrl this is no key equivalent; a modifier key itself goes through the press.
    if ((key->modifiers() & Qt::ControlModifier) == 0 || key->nativeScanCode() < evdevOffset) {
      return QQuickItem::event(event);
    }
    auto mac = macEvent(key, true);
    if (!mac || mac->type != MacKeyEvent::Type::keyDown) return QQuickItem::event(event);
    if (view_->keyEquivalent(*mac)) {
      // Taken here: the press that follows has been sent already.
      swallowedKey_ = mac->keyCode;
      event->accept();
      return true;
    }
    event->ignore();
    return false;
  }
  return QQuickItem::event(event);
}

void DeviceScreenItem::keyPressEvent(QKeyEvent* event) {
  auto mac = macEvent(event, true);
  if (!mac) {
    event->ignore();
    return;
  }
  if (mac->type == MacKeyEvent::Type::keyDown && swallowedKey_ == mac->keyCode) {
    swallowedKey_.reset();
    event->accept();
    return;
  }
  const bool taken = mac->type == MacKeyEvent::Type::flagsChanged ? view_->flagsChanged(*mac) : view_->keyDown(*mac);
  event->setAccepted(taken);
}

void DeviceScreenItem::keyReleaseEvent(QKeyEvent* event) {
  auto mac = macEvent(event, false);
  if (!mac) {
    event->ignore();
    return;
  }
  const bool taken = mac->type == MacKeyEvent::Type::flagsChanged ? view_->flagsChanged(*mac) : view_->keyUp(*mac);
  event->setAccepted(taken);
}

void DeviceScreenItem::focusOutEvent(QFocusEvent* event) {
  QQuickItem::focusOutEvent(event);
  view_->focusLost();
  keyboard_.releaseAll();
  swallowedKey_.reset();
}

QSGNode* DeviceScreenItem::updatePaintNode(QSGNode* old, UpdatePaintNodeData*) {
  const double cpuStart = threadCPUSeconds();
  auto* node = static_cast<QSGImageNode*>(old);
  const LivePicture::Shown shown = picture_->take();
  if (!shown.frame || width() <= 0 || height() <= 0) {
    delete node;
    return nullptr;
  }
  const Frame& frame = *shown.frame;
  const CoordinateMapper mapper{{width(), height()}, {double(frame.width()), double(frame.height())}, {}};
  const CGRect rect = mapper.videoRect();
  const qreal ratio = window() != nullptr ? window()->effectiveDevicePixelRatio() : 1.0;
  const QSize pixels(qMax(1, qRound(rect.width() * ratio)), qMax(1, qRound(rect.height() * ratio)));
  const QRectF target(rect.minX(), rect.minY(), rect.width(), rect.height());

  if (node == nullptr) {
    node = window()->createImageNode();
    node->setOwnsTexture(true);
    node->setFiltering(QSGTexture::Linear);
  }
  const LivePicture::Target wanted{pixels, cornerRadius_ * ratio};
  const bool stale = shown.serial != drawnSerial_ || pixels != drawnSize_ || cornerRadius_ != drawnRadius_;
  if (stale) {
    // Usually drawn on the frame queue already; after a resize, drawn here once and from then
    // on there again. The radius is in the item's points; the corners lie on the picture's own
    // edges when it fills the item, which is how the window lays it out.
    picture_->setTarget(wanted);
    const QImage scaled = shown.drawnFor == wanted && !shown.drawn.isNull() ? shown.drawn : LivePicture::draw(frame, wanted);
    node->setTexture(window()->createTextureFromImage(scaled));
    drawnSerial_ = shown.serial;
    drawnSize_ = pixels;
    drawnRadius_ = cornerRadius_;
    std::lock_guard lock(timingMutex_);
    ++timing_.framesDrawn;
    if (measuring_) {
      awaitingRender_ = shown.arrival;
      timing_.prepareCPU.push_back(threadCPUSeconds() - cpuStart);
    }
  }
  node->setRect(target);
  return node;
}

}  // namespace vantel
