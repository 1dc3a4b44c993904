#include "ui/symbol_icon.hpp"

#include <QLinearGradient>
#include <QPainter>
#include <QQuickWindow>
#include <QtMath>

#include <algorithm>

#include "ui/symbols.hpp"

namespace vantel {

SymbolIcon::SymbolIcon(QQuickItem* parent) : QQuickPaintedItem(parent) {
  setAntialiasing(true);
}

void SymbolIcon::setSymbol(const QString& symbol) {
  if (symbol == symbol_) return;
  symbol_ = symbol;
  emit symbolChanged();
  update();
}

void SymbolIcon::setColor(const QColor& color) {
  if (color == color_) return;
  color_ = color;
  emit colorChanged();
  update();
}

void SymbolIcon::setGradient(bool gradient) {
  if (gradient == gradient_) return;
  gradient_ = gradient;
  emit gradientChanged();
  update();
}

bool SymbolIcon::available() const { return !Symbols::icon(symbol_.toStdString()).isNull(); }

void SymbolIcon::paint(QPainter* painter) {
  const QIcon icon = Symbols::icon(symbol_.toStdString());
  const qreal side = std::min(width(), height());
  if (icon.isNull() || side <= 0) return;

  const qreal ratio = window() != nullptr ? window()->effectiveDevicePixelRatio() : 1.0;
  const int pixels = qCeil(side * ratio);
  QPixmap pixmap = icon.pixmap(QSize(pixels, pixels));
  if (pixmap.isNull()) return;
  pixmap = pixmap.scaled(pixels, pixels, Qt::KeepAspectRatio, Qt::SmoothTransformation);

  // Keep the icon's shape (its alpha) and paint it in our colour.
  QPainter tint(&pixmap);
  tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
  if (gradient_) {
    QLinearGradient fill(0, 0, 0, pixmap.height());
    fill.setColorAt(0, color_.lighter(125));
    fill.setColorAt(1, color_);
    tint.fillRect(pixmap.rect(), fill);
  } else {
    tint.fillRect(pixmap.rect(), color_);
  }
  tint.end();

  const QRectF target((width() - side) / 2, (height() - side) / 2, side, side);
  painter->setRenderHint(QPainter::SmoothPixmapTransform);
  painter->drawPixmap(target, pixmap, QRectF(pixmap.rect()));
}

}  // namespace vantel
