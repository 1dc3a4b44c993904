#include "ui/demo_screen.hpp"

#include <QColorSpace>
#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <algorithm>

namespace vantel {

namespace {

constexpr double s = DemoScreen::scale;
constexpr double g = DemoScreen::iconSize;

QColor withAlpha(QRgb rgb, double alpha) {
  QColor color(rgb);
  color.setAlphaF(static_cast<float>(alpha));
  return color;
}

void fillRoundedRect(QPainter& painter, const QRectF& rect, double radius, const QBrush& brush) {
  QPainterPath path;
  path.setFillRule(Qt::WindingFill);
  path.addRoundedRect(rect, radius, radius);
  painter.fillPath(path, brush);
}

void fillGlow(QPainter& painter, const QSizeF& canvas, QPointF centre, double radius, QRgb rgb) {
  QRadialGradient glow(centre, radius);
  glow.setColorAt(0, withAlpha(rgb, 0.35));
  glow.setColorAt(1, withAlpha(rgb, 0));
  painter.fillRect(QRectF(QPointF(0, 0), canvas), glow);
}

void drawWallpaper(QPainter& painter, const QSizeF& canvas) {
  const double w = canvas.width();
  const double h = canvas.height();
  QLinearGradient wallpaper(QPointF(0, 0), QPointF(w, h));
  wallpaper.setColorAt(0, QColor(0x1B1F4B));
  wallpaper.setColorAt(0.4, QColor(0x4A2C8F));
  wallpaper.setColorAt(0.78, QColor(0xD9577A));
  wallpaper.setColorAt(1, QColor(0xF4A261));
  painter.fillRect(QRectF(QPointF(0, 0), canvas), wallpaper);
  const double longest = std::max(w, h);
  fillGlow(painter, canvas, QPointF(0.2 * w, 0.25 * h), 0.55 * longest / 2, 0x7DD3FC);
  fillGlow(painter, canvas, QPointF(0.85 * w, 0.7 * h), 0.6 * longest / 2, 0xFDE68A);
}

void drawStatusArea(QPainter& painter, const QSizeF& canvas, bool landscape) {
  QFont font;
  font.setPixelSize(static_cast<int>(15 * s));
  font.setWeight(QFont::DemiBold);
  painter.setFont(font);
  painter.setPen(Qt::white);
  painter.drawText(QPointF((landscape ? 40 : 50) * s, 33 * s), QStringLiteral("9:41"));

  const QRectF island = landscape ? QRectF(11 * s, canvas.height() / 2 - 62 * s, 37 * s, 124 * s)
                                  : QRectF(canvas.width() / 2 - 62 * s, 11 * s, 124 * s, 37 * s);
  fillRoundedRect(painter, island, 18.5 * s, Qt::black);
}

void drawIcon(QPainter& painter, QPointF origin, const DemoScreen::IconColors& colors) {
  QLinearGradient fill(origin, origin + QPointF(0, g));
  fill.setColorAt(0, QColor(colors.top));
  fill.setColorAt(1, QColor(colors.bottom));
  fillRoundedRect(painter, QRectF(origin, QSizeF(g, g)), 14 * s, fill);
}

}  // namespace

const std::array<DemoScreen::IconColors, 8> DemoScreen::palette = {{
    {0xFF34D399, 0xFF059669},
    {0xFF60A5FA, 0xFF2563EB},
    {0xFFF472B6, 0xFFDB2777},
    {0xFFFBBF24, 0xFFD97706},
    {0xFFA78BFA, 0xFF7C3AED},
    {0xFFF87171, 0xFFDC2626},
    {0xFF22D3EE, 0xFF0891B2},
    {0xFFE5E7EB, 0xFF9CA3AF},
}};

QPointF DemoScreen::gridIconOrigin(bool landscape, int row, int column) {
  if (landscape) {
    const double step = (canvasSize(true).width() - 180 * s - 7 * g) / 6 + g;
    return {90 * s + column * step, 50 * s + row * (30 * s + g)};
  }
  return {27 * s + column * (27 * s + g), 80 * s + row * (32 * s + g)};
}

int DemoScreen::gridPaletteIndex(bool landscape, int row, int column) {
  const int k = row * gridColumns(landscape) + column;
  return (5 * k + row) % 8;
}

QRectF DemoScreen::dockRect(bool landscape) {
  const QSize canvas = canvasSize(landscape);
  if (landscape) return {canvas.width() / 2.0 - 190 * s, canvas.height() - 96 * s, 380 * s, 84 * s};
  return {12 * s, canvas.height() - 108 * s, canvas.width() - 24 * s, 90 * s};
}

QPointF DemoScreen::dockIconOrigin(bool landscape, int index) {
  const QRectF dock = dockRect(landscape);
  const double gap = (dock.width() - 4 * g) / 5;
  return {dock.x() + gap + index * (g + gap), dock.y() + (dock.height() - g) / 2};
}

QRectF DemoScreen::homeIndicatorRect(bool landscape) {
  const QSize canvas = canvasSize(landscape);
  return {canvas.width() / 2.0 - 67 * s, canvas.height() - 13 * s, 134 * s, 5 * s};
}

std::optional<QImage> DemoScreen::image(bool landscape) {
  QImage picture(canvasSize(landscape), QImage::Format_RGBA8888_Premultiplied);
  if (picture.isNull()) return std::nullopt;
  picture.setColorSpace(QColorSpace::SRgb);
  picture.fill(Qt::transparent);
  const QSizeF canvas = picture.size();

  QPainter painter(&picture);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::TextAntialiasing);
  drawWallpaper(painter, canvas);
  drawStatusArea(painter, canvas, landscape);

  for (int row = 0; row < gridRows(landscape); ++row) {
    for (int column = 0; column < gridColumns(landscape); ++column) {
      drawIcon(painter, gridIconOrigin(landscape, row, column),
               palette[static_cast<std::size_t>(gridPaletteIndex(landscape, row, column))]);
    }
  }

  fillRoundedRect(painter, dockRect(landscape), 30 * s, withAlpha(0xFFFFFF, 0.22));
  for (int index = 0; index < 4; ++index) {
    drawIcon(painter, dockIconOrigin(landscape, index), palette[static_cast<std::size_t>(dockPaletteIndex(index))]);
  }

  fillRoundedRect(painter, homeIndicatorRect(landscape), 2.5 * s, withAlpha(0xFFFFFF, 0.9));
  painter.end();
  return picture;
}

}  // namespace vantel
