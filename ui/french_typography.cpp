#include "ui/french_typography.hpp"

namespace vantel::FrenchTypography {

QString withNoBreakSpaces(const QString& text) {
  static const QString bindsToNext = QStringLiteral("«");
  static const QString bindsToPrevious = QStringLiteral("»:;?!");
  QString result = text;
  for (qsizetype i = 0; i < result.size(); ++i) {
    if (result[i] != QLatin1Char(' ')) continue;
    const bool afterOpening = i > 0 && bindsToNext.contains(result[i - 1]);
    const bool beforeClosing = i + 1 < result.size() && bindsToPrevious.contains(result[i + 1]);
    if (afterOpening || beforeClosing) result[i] = QChar(0x00A0);
  }
  return result;
}

}  // namespace vantel::FrenchTypography
