#include "ui/desktop_integration.hpp"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QUrl>

#include "ui/demo_screen.hpp"

namespace vantel::DesktopIntegration {

void revealFile(const std::string& path) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return;
  QDBusMessage call = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
      QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
  call << QStringList{QUrl::fromLocalFile(QString::fromStdString(path)).toString()} << QString();
  // Nobody waits for the answer: without a file manager the call simply fails.
  bus.send(call);
}

std::optional<RGBImage> demoImage(bool landscape) {
  const auto image = DemoScreen::image(landscape);
  if (!image) return std::nullopt;
  const QImage rgb = image->convertToFormat(QImage::Format_RGB888);
  RGBImage result{rgb.width(), rgb.height(), {}};
  result.pixels.resize(std::size_t(rgb.width()) * std::size_t(rgb.height()) * 3);
  for (int y = 0; y < rgb.height(); ++y) {
    const auto* row = rgb.constScanLine(y);
    std::copy(row, row + std::size_t(rgb.width()) * 3, result.pixels.begin() + std::ptrdiff_t(y) * rgb.width() * 3);
  }
  return result;
}

}  // namespace vantel::DesktopIntegration
