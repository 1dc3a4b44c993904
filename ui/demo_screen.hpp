#pragma once
// The synthetic home screen shown instead of video in demo mode: drawn once, in portrait
// (1179 x 2556 pixels) or landscape (2556 x 1179), independent of time and locale.

#include <QColor>
#include <QImage>
#include <QPointF>
#include <QRectF>
#include <array>
#include <optional>

namespace vantel {

struct DemoScreen {
  // Lengths of the drawing are in points, multiplied by this.
  static constexpr double scale = 3;
  static constexpr double iconSize = 62 * scale;

  struct IconColors {
    QRgb top;
    QRgb bottom;
  };
  static const std::array<IconColors, 8> palette;

  // Premultiplied RGBA in sRGB; none only if the bitmap cannot be allocated.
  static std::optional<QImage> image(bool landscape);

  // Where the drawing puts things, for the painter and for whoever checks the picture.
  static int gridColumns(bool landscape) { return landscape ? 7 : 4; }
  static int gridRows(bool landscape) { return landscape ? 3 : 6; }
  static QPointF gridIconOrigin(bool landscape, int row, int column);
  static int gridPaletteIndex(bool landscape, int row, int column);
  static QRectF dockRect(bool landscape);
  static QPointF dockIconOrigin(bool landscape, int index);
  static int dockPaletteIndex(int index) { return (3 * index + 1) % 8; }
  static QRectF homeIndicatorRect(bool landscape);
  static QSize canvasSize(bool landscape) { return landscape ? QSize(2556, 1179) : QSize(1179, 2556); }
};

}  // namespace vantel
