#include "ui/desktop_shortcuts.hpp"

#include <QGuiApplication>
#include <qpa/qplatformnativeinterface.h>

#include "ui/wayland_shortcuts_inhibitor.hpp"
#include "ui/x11_keyboard_grab.hpp"

namespace vantel {

namespace {

class X11Capture final : public DesktopShortcuts::Capture {
 public:
  X11Capture(xcb_connection_t* connection, std::uint32_t window) : grab_(connection, window) {}
  bool take() override { return grab_.grab(); }
  void giveBack() override { grab_.release(); }

 private:
  X11KeyboardGrab grab_;
};

class WaylandCapture final : public DesktopShortcuts::Capture {
 public:
  WaylandCapture(wl_display* display, QWindow& window) : inhibitor_(display), window_(&window) {}
  bool take() override {
    if (!window_) return false;
    // Qt makes the window's surface anew when it is shown again: asked for each time.
    auto* surface = static_cast<wl_surface*>(
        QGuiApplication::platformNativeInterface()->nativeResourceForWindow("surface", window_));
    return inhibitor_.inhibit(surface);
  }
  void giveBack() override { inhibitor_.release(); }

 private:
  WaylandShortcutsInhibitor inhibitor_;
  QPointer<QWindow> window_;
};

}  // namespace

std::unique_ptr<DesktopShortcuts::Capture> DesktopShortcuts::platformCapture(QWindow& window) {
  const QString platform = QGuiApplication::platformName();
  if (platform == QLatin1String("xcb")) {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (x11 == nullptr) return nullptr;
    return std::make_unique<X11Capture>(x11->connection(), static_cast<std::uint32_t>(window.winId()));
  }
  if (platform == QLatin1String("wayland")) {
    auto* display = static_cast<wl_display*>(
        QGuiApplication::platformNativeInterface()->nativeResourceForIntegration("wl_display"));
    if (display == nullptr) return nullptr;
    return std::make_unique<WaylandCapture>(display, window);
  }
  return nullptr;
}

DesktopShortcuts::DesktopShortcuts(CaptureFactory factory, QObject* parent)
    : QObject(parent), factory_(std::move(factory)) {}

DesktopShortcuts::~DesktopShortcuts() { giveBack(); }

void DesktopShortcuts::setWindow(QWindow* window) {
  if (window == window_) return;
  giveBack();
  capture_.reset();
  disconnect(activeConnection_);
  disconnect(visibleConnection_);
  window_ = window;
  if (window != nullptr) {
    activeConnection_ = connect(window, &QWindow::activeChanged, this, &DesktopShortcuts::follow);
    visibleConnection_ = connect(window, &QWindow::visibleChanged, this, &DesktopShortcuts::follow);
  }
  follow();
}

void DesktopShortcuts::setWanted(bool wanted) {
  wanted_ = wanted;
  follow();
}

void DesktopShortcuts::setPointerInside(bool inside) {
  inside_ = inside;
  follow();
}

void DesktopShortcuts::follow() {
  const bool wanted = wanted_ && inside_ && window_ && window_->isVisible() && window_->isActive();
  if (!wanted) {
    giveBack();
    return;
  }
  if (taken_) return;
  // Made when first needed: with the setting off, nothing is asked of the window system.
  if (!capture_) capture_ = factory_(*window_);
  if (!capture_ || !capture_->take()) return;
  taken_ = true;
  emit takenChanged();
}

void DesktopShortcuts::giveBack() {
  if (!taken_) return;
  taken_ = false;
  if (capture_) capture_->giveBack();
  emit takenChanged();
}

}  // namespace vantel
