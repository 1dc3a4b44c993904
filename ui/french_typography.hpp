#pragma once
// French typography at layout time: the space just inside « » and the space before : ; ? !
// become no-break spaces of the same width, so a line never breaks there. The texts
// themselves stay as written; only what is laid out changes. QML reaches it as the singleton
// `Typography`.

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace vantel {

namespace FrenchTypography {
QString withNoBreakSpaces(const QString& text);
}

class Typography : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON

 public:
  using QObject::QObject;
  Q_INVOKABLE QString layout(const QString& text) const { return FrenchTypography::withNoBreakSpaces(text); }
};

}  // namespace vantel
