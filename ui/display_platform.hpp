#pragma once
// Which of Qt's window systems the application starts on, chosen before Qt is: Wayland in a
// Wayland session, X11 otherwise, the off-screen platform without any display. When neither
// window system can be used, the user is told in French what is missing, instead of Qt's
// generic abort.

#include <QByteArray>
#include <QString>

namespace vantel::DisplayPlatform {

// What the environment offers, one window system at a time.
struct WindowSystem {
  // Named by the environment (WAYLAND_DISPLAY, DISPLAY): the session has one.
  QString display;
  // Qt's plugin for it is installed and its libraries load.
  bool pluginLoads = false;
  // Its server answers.
  bool reachable = false;

  bool usable() const { return !display.isEmpty() && pluginLoads && reachable; }
};

struct Session {
  WindowSystem wayland;
  WindowSystem x11;
};

struct Choice {
  // For QT_QPA_PLATFORM: "wayland;xcb", "wayland", "xcb"; empty when no display is named
  // (the caller draws off screen) or when `problem` says why none can be used.
  QByteArray platforms;
  // In French, for the user; empty when a window system was found or none was named.
  QString problem;
};

Choice choose(const Session& session);

// The environment as it is: the displays named, Qt's plugins, a connection attempt to each.
Session probe();

}  // namespace vantel::DisplayPlatform
