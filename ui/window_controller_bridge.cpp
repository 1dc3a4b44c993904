#include "ui/window_controller_bridge.hpp"

#include <QEasingCurve>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QVariantAnimation>

#include "ui/device_bridge.hpp"

namespace vantel {

namespace {

CGRect rectOf(QRect r) { return {{double(r.x()), double(r.y())}, {double(r.width()), double(r.height())}}; }
QRect qRect(CGRect r) {
  return {qRound(r.minX()), qRound(r.minY()), qRound(r.width()), qRound(r.height())};
}

}  // namespace

// The window as the controller sees it. Qt windows have no content aspect ratio of their own
// and X11 managers take no aspect from Qt: the window takes the phone's shape again once the
// user's resize has ended. During the drag the manager owns the size, and a correction on
// every move made the two fight. The screen's available size is the window's maximum.
class QtManagedWindow final : public QObject, public ManagedWindow {
 public:
  // The manager's drag sends sizes this often at least; a size that keeps still longer ends it.
  static constexpr int resizeSettleMs = 250;

  QtManagedWindow(QQuickWindow* window, WindowControllerBridge& owner) : window_(window), owner_(owner) {
    settle_.setSingleShot(true);
    settle_.setInterval(resizeSettleMs);
    connect(&settle_, &QTimer::timeout, this, [this] { owner_.resizeEnded(); });
    connect(window, &QWindow::widthChanged, this, &QtManagedWindow::userResized);
    connect(window, &QWindow::heightChanged, this, &QtManagedWindow::userResized);
    connect(window, &QWindow::screenChanged, this, &QtManagedWindow::limitToScreen);
    limitToScreen();
  }

  QQuickWindow* window() const { return window_; }

  std::optional<CGRect> visibleFrame() const override {
    QScreen* screen = window_ ? window_->screen() : nullptr;
    if (screen == nullptr) screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) return std::nullopt;
    return rectOf(screen->availableGeometry());
  }
  CGRect frame() const override { return window_ ? rectOf(window_->geometry()) : CGRect{}; }
  CGRect contentLayoutRect() const override {
    return window_ ? CGRect{{0, 0}, {double(window_->width()), double(window_->height())}} : CGRect{};
  }
  void setContentAspectRatio(CGSize ratio) override { aspect_ = ratio; }
  void setMinSize(CGSize size) override {
    if (window_) window_->setMinimumSize(QSize(qRound(size.width), qRound(size.height)));
  }
  void setFrame(CGRect frame, bool animate) override {
    if (!window_) return;
    // A compositor that places windows itself ignores positions: only the size counts there.
    const bool placesItself = QGuiApplication::platformName() != QLatin1String("wayland");
    const QRect target = placesItself ? qRect(frame) : QRect(window_->position(), qRect(frame).size());
    if (animation_ != nullptr) animation_->stop();
    settle_.stop();
    // Such a compositor keeps a growing window's corner where it placed it, and the window
    // would run past the screen's edge; a window shown again is placed again, whole. Not
    // before the compositor first showed it (it places the window at its first showing, at the
    // size it has then): a surface made anew before that first answer is one Qt may draw into
    // too early, which ends the connection.
    if (!placesItself && window_->isVisible() && window_->isExposed() &&
        (target.width() > window_->width() || target.height() > window_->height())) {
      applying_ = true;
      window_->hide();
      window_->resize(target.size());
      window_->show();
      applying_ = false;
      return;
    }
    if (!animate) {
      applying_ = true;
      window_->setGeometry(target);
      applying_ = false;
      return;
    }
    if (animation_ == nullptr) {
      animation_ = new QVariantAnimation(this);
      animation_->setEasingCurve(QEasingCurve::InOutQuad);
      connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        if (!window_) return;
        applying_ = true;
        window_->setGeometry(value.toRect());
        applying_ = false;
      });
    }
    animation_->setDuration(qRound(WindowController::rotationDuration * 1000));
    animation_->setStartValue(window_->geometry());
    animation_->setEndValue(target);
    animation_->start();
  }
  void setTrafficLightsVisible(bool visible) override { owner_.showTrafficLights(visible); }

 private:
  void userResized() {
    if (window_ == nullptr || applying_) return;
    if (animation_ != nullptr && animation_->state() == QAbstractAnimation::Running) return;
    settle_.start();
  }

  void limitToScreen() {
    if (window_ == nullptr) return;
    if (const auto visible = visibleFrame()) window_->setMaximumSize(qRect(*visible).size());
  }

  QPointer<QQuickWindow> window_;
  WindowControllerBridge& owner_;
  CGSize aspect_;
  QTimer settle_;
  bool applying_ = false;
  QVariantAnimation* animation_ = nullptr;
};

WindowControllerBridge::WindowControllerBridge(QObject* parent)
    : QObject(parent), controller_([] {
        auto* bridge = DeviceBridge::instance();
        return bridge == nullptr || bridge->followRotation();
      }) {}

WindowControllerBridge::~WindowControllerBridge() = default;

QQuickWindow* WindowControllerBridge::window() const { return managed_ ? managed_->window() : nullptr; }

void WindowControllerBridge::attach(QQuickWindow* window) {
  if (window == nullptr || window == this->window()) return;
  managed_ = std::make_shared<QtManagedWindow>(window, *this);
  controller_.attach(managed_);
  emit windowChanged();
}

void WindowControllerBridge::videoSizeChanged(QSizeF oldSize, QSizeF newSize) {
  controller_.videoSizeChanged({oldSize.width(), oldSize.height()}, {newSize.width(), newSize.height()});
}

// Only the device window has the phone's shape; the empty window keeps what the user gives it.
void WindowControllerBridge::resizeEnded() {
  auto* device = DeviceBridge::instance();
  if (device != nullptr && device->present()) controller_.resizeEnded();
}

void WindowControllerBridge::zoom() {
  auto* device = DeviceBridge::instance();
  controller_.zoom(device != nullptr && device->present());
}

void WindowControllerBridge::showTrafficLights(bool visible) {
  if (visible == trafficLightsVisible_) return;
  trafficLightsVisible_ = visible;
  emit trafficLightsVisibleChanged();
}

}  // namespace vantel
