#pragma once
// The screen view in the window: shows the live picture aspect-fit with rounded corners and
// turns Qt's mouse, wheel, key, focus and window-activation events into the Mac-shaped events
// that DeviceScreenView works on. Key codes come from the native scan code through
// LinuxKeyboard; Ctrl plays the Mac's Command.

#include <QImage>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>
#include <memory>
#include <optional>

#include "app/device_screen_view.hpp"
#include "core/input/linux_keyboard.hpp"
#include "ui/desktop_shortcuts.hpp"
#include "ui/live_picture.hpp"

namespace vantel {

class DeviceScreenItem : public QQuickItem {
  Q_OBJECT
  QML_NAMED_ELEMENT(DeviceScreen)
  Q_PROPERTY(qreal cornerRadius READ cornerRadius WRITE setCornerRadius NOTIFY cornerRadiusChanged)
  Q_PROPERTY(bool forbiddenCursor READ forbiddenCursor NOTIFY forbiddenCursorChanged)
  // Whether the desktop's own shortcuts go to the phone while the pointer is over the screen.
  Q_PROPERTY(bool sendsDesktopShortcuts READ sendsDesktopShortcuts WRITE setSendsDesktopShortcuts NOTIFY
                 sendsDesktopShortcutsChanged)

 public:
  // Timing of the frames this item has drawn, for measurements.
  struct Timing {
    std::uint64_t framesDrawn = 0;
    // Frame arrival to the end of the render that showed it, and the render thread's time
    // to prepare each frame, in seconds.
    std::vector<double> arrivalToShown;
    std::vector<double> prepareCPU;
  };

  explicit DeviceScreenItem(QQuickItem* parent = nullptr);
  ~DeviceScreenItem() override;

  qreal cornerRadius() const { return cornerRadius_; }
  void setCornerRadius(qreal radius);
  bool forbiddenCursor() const { return forbiddenCursor_; }
  bool sendsDesktopShortcuts() const { return desktopShortcuts_.wanted(); }
  void setSendsDesktopShortcuts(bool on);
  const DesktopShortcuts& desktopShortcuts() const { return desktopShortcuts_; }
  DeviceScreenView& view() { return *view_; }
  // What was measured since the last call. Nothing is measured before the first call, so a
  // window nobody measures keeps no record.
  Timing takeTiming();

 signals:
  void cornerRadiusChanged();
  void forbiddenCursorChanged();
  void sendsDesktopShortcutsChanged();

 protected:
  QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData* data) override;
  void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;
  void itemChange(ItemChange change, const ItemChangeData& value) override;
  bool event(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void hoverEnterEvent(QHoverEvent* event) override;
  void hoverMoveEvent(QHoverEvent* event) override;
  void hoverLeaveEvent(QHoverEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  double eventTime() const;
  std::optional<MacKeyEvent> macEvent(QKeyEvent* event, bool pressed);
  void refreshCursor();
  // The desktop's shortcuts are only worth taking while keys can reach the phone.
  void followPointer();
  void followTarget();
  void windowActiveChanged();
  void frameRendered();

  std::unique_ptr<DeviceScreenView> view_;
  std::shared_ptr<LivePicture> picture_;
  LinuxKeyboard keyboard_;
  DesktopShortcuts desktopShortcuts_;
  std::optional<std::uint16_t> swallowedKey_;
  qreal cornerRadius_ = 0;
  bool forbiddenCursor_ = false;
  bool hovered_ = false;
  QMetaObject::Connection activeConnection_;
  QMetaObject::Connection renderedConnection_;

  // Render thread (or the GUI thread while it is blocked for the sync).
  std::uint64_t drawnSerial_ = 0;
  QSize drawnSize_;
  qreal drawnRadius_ = -1;
  std::mutex timingMutex_;
  bool measuring_ = false;  // guarded by timingMutex_
  Timing timing_;
  std::optional<LivePicture::Clock::time_point> awaitingRender_;
};

}  // namespace vantel
