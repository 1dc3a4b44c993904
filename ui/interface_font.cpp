#include "ui/interface_font.hpp"

#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>

namespace vantel::InterfaceFont {

bool install() {
  const QString family = QStringLiteral("Inter");
  if (!QFontDatabase::hasFamily(family)) return false;
  QFont font(family);
  font.setPixelSize(13);
  // Inter's own spacing and hinting-free outlines look like the Mac's text.
  font.setHintingPreference(QFont::PreferNoHinting);
  QGuiApplication::setFont(font);
  return true;
}

}  // namespace vantel::InterfaceFont
