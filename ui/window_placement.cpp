#include "ui/window_placement.hpp"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>

#include "app/window_controller.hpp"

namespace vantel {

namespace {

QScreen* screenOf(QWindow* window) {
  QScreen* screen = window != nullptr ? window->screen() : nullptr;
  return screen != nullptr ? screen : QGuiApplication::primaryScreen();
}

CGRect rectOf(QRect r) { return {{double(r.x()), double(r.y())}, {double(r.width()), double(r.height())}}; }

}  // namespace

QSize WindowPlacement::room(QWindow* window) {
  QScreen* screen = screenOf(window);
  if (screen == nullptr) return {};
  const int margins = qRound(2 * WindowController::screenMargin);
  return screen->availableGeometry().size() - QSize(margins, margins);
}

void WindowPlacement::centre(QWindow* window) {
  QScreen* screen = screenOf(window);
  if (window == nullptr || screen == nullptr) return;
  const QRect available = screen->availableGeometry();
  const CGRect frame = WindowController::centred({double(window->width()), double(window->height())}, rectOf(available));
  // Lowered to the room, never raised: a window of fixed size (the pairing sheet) keeps it.
  window->setMaximumSize(window->maximumSize().boundedTo(room(window)));
  window->setGeometry(qRound(frame.minX()), qRound(frame.minY()), qRound(frame.width()), qRound(frame.height()));
}

void WindowPlacement::keepInside(QWindow* window) {
  QScreen* screen = screenOf(window);
  if (window == nullptr || screen == nullptr) return;
  const QRect available = screen->availableGeometry();
  const int x = std::clamp(window->x(), available.left(), std::max(available.left(), available.right() + 1 - window->width()));
  const int y = std::clamp(window->y(), available.top(), std::max(available.top(), available.bottom() + 1 - window->height()));
  if (x != window->x() || y != window->y()) window->setPosition(x, y);
}

}  // namespace vantel
