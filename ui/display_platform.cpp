#include "ui/display_platform.hpp"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include <dlfcn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include <xcb/xcb.h>

namespace vantel::DisplayPlatform {

namespace {

QString wayland() { return QStringLiteral("Wayland"); }

// Why `system` cannot be used, or nothing when it can or is not named.
QString reasonAgainst(const WindowSystem& system, const QString& name, const QString& package) {
  if (system.display.isEmpty()) return {};
  if (!system.pluginLoads) {
    return QStringLiteral("le module %1 de Qt n'est pas installé (paquet %2)").arg(name, package);
  }
  if (!system.reachable) {
    return QStringLiteral("l'affichage %1 « %2 » ne répond pas").arg(name, system.display);
  }
  return {};
}

// A plugin that exists but whose libraries are missing fails the same way as an absent one.
bool pluginLoads(const QStringList& fileNames) {
  for (const QString& folder : QCoreApplication::libraryPaths()) {
    for (const QString& fileName : fileNames) {
      const QString path = folder + QStringLiteral("/platforms/") + fileName;
      if (!QFileInfo::exists(path)) continue;
      if (void* handle = ::dlopen(QFile::encodeName(path).constData(), RTLD_LAZY | RTLD_LOCAL)) {
        ::dlclose(handle);
        return true;
      }
    }
  }
  return false;
}

bool waylandAnswers(const QString& display) {
  QString path = display;
  if (!QDir::isAbsolutePath(path)) {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (runtime.isEmpty()) return false;
    path = runtime + QLatin1Char('/') + display;
  }
  const QByteArray encoded = QFile::encodeName(path);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (encoded.size() >= qsizetype(sizeof address.sun_path)) return false;
  std::memcpy(address.sun_path, encoded.constData(), encoded.size());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const bool connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return connected;
}

bool x11Answers(const QString& display) {
  xcb_connection_t* connection = xcb_connect(display.toLocal8Bit().constData(), nullptr);
  const bool answered = connection != nullptr && xcb_connection_has_error(connection) == 0;
  if (connection != nullptr) xcb_disconnect(connection);
  return answered;
}

}  // namespace

Choice choose(const Session& session) {
  if (session.wayland.usable()) {
    return {session.x11.usable() ? QByteArrayLiteral("wayland;xcb") : QByteArrayLiteral("wayland"), {}};
  }
  if (session.x11.usable()) return {QByteArrayLiteral("xcb"), {}};
  QStringList reasons;
  for (const QString& reason : {reasonAgainst(session.wayland, wayland(), QStringLiteral("qt6-wayland")),
                                reasonAgainst(session.x11, QStringLiteral("X11"), QStringLiteral("libqt6gui6"))}) {
    if (!reason.isEmpty()) reasons << reason;
  }
  if (reasons.isEmpty()) return {};
  return {{}, QStringLiteral("Vantel ne peut pas ouvrir de fenêtre : %1.").arg(reasons.join(QStringLiteral(" ; ")))};
}

Session probe() {
  Session session;
  session.wayland.display = qEnvironmentVariable("WAYLAND_DISPLAY");
  session.x11.display = qEnvironmentVariable("DISPLAY");
  if (!session.wayland.display.isEmpty()) {
    session.wayland.pluginLoads =
        pluginLoads({QStringLiteral("libqwayland-generic.so"), QStringLiteral("libqwayland-egl.so")});
    session.wayland.reachable = session.wayland.pluginLoads && waylandAnswers(session.wayland.display);
  }
  if (!session.x11.display.isEmpty()) {
    session.x11.pluginLoads = pluginLoads({QStringLiteral("libqxcb.so")});
    session.x11.reachable = session.x11.pluginLoads && x11Answers(session.x11.display);
  }
  return session;
}

}  // namespace vantel::DisplayPlatform
