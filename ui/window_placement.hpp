#pragma once
// Where the application's windows open: centred on their screen and never larger than its
// available area (panels and docks excluded), which at 200 % scaling is smaller than the
// sizes the views ask for. Given to QML as the `WindowPlacement` singleton.

#include <QObject>
#include <QSize>
#include <QWindow>
#include <QtQml/qqmlregistration.h>

namespace vantel {

class WindowPlacement : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON

 public:
  using QObject::QObject;

  // The room a window has on its screen: the available area less the margins.
  Q_INVOKABLE static QSize room(QWindow* window);
  // Shrinks `window` to its screen's room when larger and centres it there; its maximum size
  // becomes at most that room, so a resize cannot take it past the screen either.
  Q_INVOKABLE static void centre(QWindow* window);
  // Moves `window` back inside its screen's available area where it reaches past it: a window
  // whose contents grew after it was placed.
  Q_INVOKABLE static void keepInside(QWindow* window);
};

}  // namespace vantel
