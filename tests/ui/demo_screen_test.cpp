#include "ui/demo_screen.hpp"

#include <gtest/gtest.h>

#include <QColorSpace>
#include <cmath>

namespace vantel {
namespace {

// Straight RGB in 0...255.
struct Rgb {
  double r, g, b;
};

Rgb rgb(QRgb value) { return {double(qRed(value)), double(qGreen(value)), double(qBlue(value))}; }
Rgb mix(Rgb under, Rgb over, double alpha) {
  return {under.r + (over.r - under.r) * alpha, under.g + (over.g - under.g) * alpha,
          under.b + (over.b - under.b) * alpha};
}

// The wallpaper worked out by hand from its definition: the diagonal gradient, then the
// two glows, at the centre of pixel (x, y).
Rgb wallpaper(QSize canvas, int px, int py) {
  const double w = canvas.width(), h = canvas.height(), x = px + 0.5, y = py + 0.5;
  const double t = (x * w + y * h) / (w * w + h * h);
  const std::pair<double, QRgb> stops[] = {{0, 0x1B1F4B}, {0.4, 0x4A2C8F}, {0.78, 0xD9577A}, {1, 0xF4A261}};
  Rgb colour = rgb(stops[3].second);
  for (int i = 0; i < 3; ++i) {
    if (t <= stops[i + 1].first) {
      const double f = (t - stops[i].first) / (stops[i + 1].first - stops[i].first);
      colour = mix(rgb(stops[i].second), rgb(stops[i + 1].second), f);
      break;
    }
  }
  const struct {
    double cx, cy, radius;
    QRgb colour;
  } glows[] = {{0.2 * w, 0.25 * h, 0.55 * std::max(w, h) / 2, 0x7DD3FC},
               {0.85 * w, 0.7 * h, 0.6 * std::max(w, h) / 2, 0xFDE68A}};
  for (const auto& glow : glows) {
    const double distance = std::hypot(x - glow.cx, y - glow.cy);
    if (distance < glow.radius) colour = mix(colour, rgb(glow.colour), 0.35 * (1 - distance / glow.radius));
  }
  return colour;
}

void expectColour(const QImage& image, QPointF at, Rgb expected, const std::string& what) {
  const QPoint pixel(int(at.x()), int(at.y()));
  const QColor actual = image.pixelColor(pixel);
  SCOPED_TRACE(what + " at (" + std::to_string(pixel.x()) + ", " + std::to_string(pixel.y()) + ")");
  EXPECT_EQ(actual.alpha(), 255);
  EXPECT_NEAR(actual.red(), expected.r, 4);
  EXPECT_NEAR(actual.green(), expected.g, 4);
  EXPECT_NEAR(actual.blue(), expected.b, 4);
}

class DemoScreenTest : public ::testing::TestWithParam<bool> {
 protected:
  bool landscape() const { return GetParam(); }
};

TEST_P(DemoScreenTest, CanvasIsPremultipliedSRGBOfThePhoneSize) {
  const auto image = DemoScreen::image(landscape());
  ASSERT_TRUE(image.has_value());
  EXPECT_EQ(image->size(), landscape() ? QSize(2556, 1179) : QSize(1179, 2556));
  EXPECT_EQ(image->format(), QImage::Format_RGBA8888_Premultiplied);
  EXPECT_EQ(image->colorSpace(), QColorSpace(QColorSpace::SRgb));
}

TEST_P(DemoScreenTest, WallpaperCornersFollowTheGradientAndGlows) {
  const QImage image = *DemoScreen::image(landscape());
  const QSize size = image.size();
  for (const QPoint corner : {QPoint(0, 0), QPoint(size.width() - 1, 0), QPoint(0, size.height() - 1),
                              QPoint(size.width() - 1, size.height() - 1)}) {
    expectColour(image, corner, wallpaper(size, corner.x(), corner.y()), "wallpaper corner");
  }
  // Inside the first glow, left of the icons.
  const QPoint glow(20, int(0.25 * size.height()));
  expectColour(image, glow, wallpaper(size, glow.x(), glow.y()), "first glow");
}

TEST_P(DemoScreenTest, EveryIconShowsItsPaletteGradientFromTopToBottom) {
  const QImage image = *DemoScreen::image(landscape());
  const double g = DemoScreen::iconSize;
  auto expectIcon = [&](QPointF origin, int paletteIndex, const std::string& name) {
    const auto& colours = DemoScreen::palette[std::size_t(paletteIndex)];
    expectColour(image, origin + QPointF(g / 2, 1), rgb(colours.top), name + " top row");
    expectColour(image, origin + QPointF(g / 2, g - 2), rgb(colours.bottom), name + " bottom row");
  };
  const int rows = landscape() ? 3 : 6, columns = landscape() ? 7 : 4;
  EXPECT_EQ(DemoScreen::gridRows(landscape()), rows);
  EXPECT_EQ(DemoScreen::gridColumns(landscape()), columns);
  for (int row = 0; row < rows; ++row) {
    for (int column = 0; column < columns; ++column) {
      const int k = row * columns + column;
      expectIcon(DemoScreen::gridIconOrigin(landscape(), row, column), (5 * k + row) % 8,
                 "grid icon " + std::to_string(row) + "," + std::to_string(column));
    }
  }
  const int dockPalette[] = {1, 4, 7, 2};
  for (int i = 0; i < 4; ++i) {
    expectIcon(DemoScreen::dockIconOrigin(landscape(), i), dockPalette[i], "dock icon " + std::to_string(i));
  }
}

TEST_P(DemoScreenTest, DockAndHomeIndicatorLightenTheWallpaper) {
  const QImage image = *DemoScreen::image(landscape());
  const Rgb white{255, 255, 255};
  const QRectF dock = DemoScreen::dockRect(landscape());
  // Between the dock's edge and its first icon.
  const QPointF inDock(dock.x() + (DemoScreen::dockIconOrigin(landscape(), 0).x() - dock.x()) / 2, dock.center().y());
  expectColour(image, inDock, mix(wallpaper(image.size(), int(inDock.x()), int(inDock.y())), white, 0.22), "dock");
  const QPointF home = DemoScreen::homeIndicatorRect(landscape()).center();
  expectColour(image, home, mix(wallpaper(image.size(), int(home.x()), int(home.y())), white, 0.9), "home indicator");
}

TEST_P(DemoScreenTest, StatusAreaHasTheClockAndTheBlackIsland) {
  const QImage image = *DemoScreen::image(landscape());
  const double s = DemoScreen::scale;
  const QPointF island = landscape() ? QPointF(11 * s + 37 * s / 2, image.height() / 2.0)
                                     : QPointF(image.width() / 2.0, 11 * s + 37 * s / 2);
  expectColour(image, island, {0, 0, 0}, "island");
  // "9:41" is white text on a dark wallpaper, left of the island, above its baseline.
  const QRect clock(int((landscape() ? 40 : 50) * s), int(33 * s - 15 * s), int(60 * s), int(15 * s));
  int whitePixels = 0;
  for (int y = clock.top(); y <= clock.bottom(); ++y) {
    for (int x = clock.left(); x <= clock.right(); ++x) {
      const QColor c = image.pixelColor(x, y);
      if (c.red() > 240 && c.green() > 240 && c.blue() > 240) ++whitePixels;
    }
  }
  EXPECT_GT(whitePixels, 500);
}

// The picture tests find icons, dock and home indicator through DemoScreen's own helpers;
// these pin the helpers to the layout's coordinates, worked out independently here.
TEST_P(DemoScreenTest, LayoutHelpersSitAtTheDrawingCoordinates) {
  const bool l = landscape();
  const double s = 3;
  const double g = 62 * s;
  const double W = l ? 2556 : 1179;
  const double H = l ? 1179 : 2556;
  EXPECT_EQ(DemoScreen::canvasSize(l), QSize(int(W), int(H)));
  const double step = (W - 180 * s - 7 * g) / 6 + g;
  for (int r = 0; r < (l ? 3 : 6); ++r) {
    for (int c = 0; c < (l ? 7 : 4); ++c) {
      const QPointF expected = l ? QPointF(90 * s + c * step, 50 * s + r * (30 * s + g))
                                 : QPointF(27 * s + c * (27 * s + g), 80 * s + r * (32 * s + g));
      EXPECT_EQ(DemoScreen::gridIconOrigin(l, r, c), expected) << r << "," << c;
    }
  }
  const QRectF dock = l ? QRectF(W / 2 - 190 * s, H - 96 * s, 380 * s, 84 * s) : QRectF(12 * s, H - 108 * s, W - 24 * s, 90 * s);
  EXPECT_EQ(DemoScreen::dockRect(l), dock);
  const double gap = (dock.width() - 4 * g) / 5;
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(DemoScreen::dockIconOrigin(l, i), QPointF(dock.x() + gap + i * (g + gap), dock.y() + (dock.height() - g) / 2))
        << i;
  }
  EXPECT_EQ(DemoScreen::homeIndicatorRect(l), QRectF(W / 2 - 67 * s, H - 13 * s, 134 * s, 5 * s));
}

INSTANTIATE_TEST_SUITE_P(Orientations, DemoScreenTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& orientation) {
                           return orientation.param ? "landscape" : "portrait";
                         });

TEST(DemoScreen, PaletteEntriesOfTheFirstIcons) {
  EXPECT_EQ(DemoScreen::gridPaletteIndex(false, 0, 0), 0);
  EXPECT_EQ(DemoScreen::gridPaletteIndex(false, 0, 1), 5);
  EXPECT_EQ(DemoScreen::gridPaletteIndex(false, 1, 0), 5);
}

TEST(DemoScreen, PictureIsTheSameEveryTime) {
  EXPECT_EQ(*DemoScreen::image(false), *DemoScreen::image(false));
}

}  // namespace
}  // namespace vantel
