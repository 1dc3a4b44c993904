#pragma once
// The desktop's own shortcuts (Super, Alt+Tab, …) go to the phone while the user wants it,
// the window is active and the pointer is over the phone's screen: on X11 the window grabs
// the keyboard, on Wayland the compositor is asked to inhibit its shortcuts for the window.
// The keys then come through Qt as any other key does. The moment one condition stops
// holding, or the window hides or goes, the desktop has its shortcuts back.

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QWindow>
#include <functional>
#include <memory>

namespace vantel {

class DesktopShortcuts : public QObject {
  Q_OBJECT

 public:
  // What takes the shortcuts from the desktop for one window.
  class Capture {
   public:
    virtual ~Capture() = default;
    // True when the shortcuts now come to the window; a refusal is the capture's to log.
    virtual bool take() = 0;
    virtual void giveBack() = 0;
  };
  using CaptureFactory = std::function<std::unique_ptr<Capture>(QWindow& window)>;

  // The running window system's capture: a keyboard grab on X11, the shortcuts inhibitor on
  // Wayland; none elsewhere (drawn off screen, there is no desktop to take keys from).
  static std::unique_ptr<Capture> platformCapture(QWindow& window);

  explicit DesktopShortcuts(CaptureFactory factory = platformCapture, QObject* parent = nullptr);
  ~DesktopShortcuts() override;

  // The window the screen is in; none when it leaves its window.
  void setWindow(QWindow* window);
  void setWanted(bool wanted);
  void setPointerInside(bool inside);

  bool wanted() const { return wanted_; }
  // Whether the desktop's shortcuts come to the window now.
  bool taken() const { return taken_; }

 signals:
  void takenChanged();

 private:
  void follow();
  void giveBack();

  CaptureFactory factory_;
  QPointer<QWindow> window_;
  std::unique_ptr<Capture> capture_;
  QMetaObject::Connection activeConnection_;
  QMetaObject::Connection visibleConnection_;
  bool wanted_ = false;
  bool inside_ = false;
  bool taken_ = false;
};

}  // namespace vantel
