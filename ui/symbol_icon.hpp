#pragma once
// A symbol of the views, drawn from the icon theme in one colour (or a soft vertical
// gradient of it), the way the Mac draws its symbols in the text colour.

#include <QColor>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace vantel {

class SymbolIcon : public QQuickPaintedItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QString symbol READ symbol WRITE setSymbol NOTIFY symbolChanged)
  Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
  Q_PROPERTY(bool gradient READ gradient WRITE setGradient NOTIFY gradientChanged)
  // False when the theme has no icon for the symbol.
  Q_PROPERTY(bool available READ available NOTIFY symbolChanged)

 public:
  explicit SymbolIcon(QQuickItem* parent = nullptr);

  QString symbol() const { return symbol_; }
  void setSymbol(const QString& symbol);
  QColor color() const { return color_; }
  void setColor(const QColor& color);
  bool gradient() const { return gradient_; }
  void setGradient(bool gradient);
  bool available() const;

  void paint(QPainter* painter) override;

 signals:
  void symbolChanged();
  void colorChanged();
  void gradientChanged();

 private:
  QString symbol_;
  QColor color_ = Qt::black;
  bool gradient_ = false;
};

}  // namespace vantel
