// `vantel --screenshot` end to end: the real executable, headless, writing its picture.

#include <gtest/gtest.h>

#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include "sim/virtual_phone.hpp"

namespace vantel {
namespace {

struct ScreenshotRun {
  int exitCode = -1;
  QString errors;
};

class ScreenshotTest : public ::testing::Test {
 protected:
  ScreenshotRun screenshot(const QString& path, const QStringList& environment, const QStringList& arguments = {}) {
    QProcess vantel;
    QProcessEnvironment variables = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"VTL_DEMO", "VTL_APPEARANCE", "QT_SCALE_FACTOR", "DISPLAY", "WAYLAND_DISPLAY"}) {
      variables.remove(QString::fromLatin1(name));
    }
    // Keep the user's settings out of it; no display, so the application goes headless itself.
    variables.remove(QStringLiteral("QT_QPA_PLATFORM"));
    variables.insert(QStringLiteral("XDG_CONFIG_HOME"), home_.filePath(QStringLiteral("config")));
    variables.insert(QStringLiteral("XDG_DATA_HOME"), home_.filePath(QStringLiteral("data")));
    for (const QString& assignment : environment) {
      variables.insert(assignment.section('=', 0, 0), assignment.section('=', 1));
    }
    vantel.setProcessEnvironment(variables);
    vantel.start(QStringLiteral(VANTEL_EXECUTABLE), QStringList{QStringLiteral("--screenshot"), path} + arguments);
    if (!vantel.waitForFinished(120'000)) return {};
    return {vantel.exitStatus() == QProcess::NormalExit ? vantel.exitCode() : -1,
            QString::fromUtf8(vantel.readAllStandardError())};
  }

  QString picturePath(const char* name) const { return home_.filePath(QString::fromLatin1(name)); }

  QTemporaryDir home_;
};

// Mean lightness of a region, in 0...255.
double lightness(const QImage& image, QRect region) {
  double sum = 0;
  for (int y = region.top(); y <= region.bottom(); ++y) {
    for (int x = region.left(); x <= region.right(); ++x) sum += image.pixelColor(x, y).lightness();
  }
  return sum / (region.width() * region.height());
}

TEST_F(ScreenshotTest, EmptyStatePictureHasTheWindowsShapeAndContent) {
  struct Case {
    const char* name;
    QStringList environment;
    QSize size;
    bool dark;
  };
  const Case cases[] = {
      {"light", {"VTL_DEMO=empty"}, {430, 900}, false},
      {"dark in demo mode", {"VTL_DEMO=empty", "VTL_APPEARANCE=dark"}, {430, 900}, true},
      {"dark asked for outside demo mode", {"VTL_APPEARANCE=dark"}, {430, 900}, false},
      // A machine without GStreamer's plugins (no V4L2 devices at all) still shows the empty state.
      {"no capture plugins",
       {"GST_PLUGIN_SYSTEM_PATH_1_0=/nonexistent-vtl", "GST_PLUGIN_PATH_1_0=/nonexistent-vtl",
        "GST_REGISTRY_1_0=/nonexistent-vtl/registry.bin"},
       {430, 900},
       false},
      {"double density", {"VTL_DEMO=empty", "QT_SCALE_FACTOR=2"}, {860, 1800}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = picturePath("window.png");
    const ScreenshotRun run = screenshot(path, c.environment);
    ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
    const QImage picture(path);
    ASSERT_EQ(picture.size(), c.size);
    ASSERT_TRUE(picture.hasAlphaChannel());
    const double scale = c.size.width() / 430.0;
    auto at = [&](double x, double y) { return picture.pixelColor(int(x * scale), int(y * scale)); };
    auto region = [&](double x, double y, double w, double h) {
      return QRect(int(x * scale), int(y * scale), int(w * scale), int(h * scale));
    };

    // Outside the rounded corners the window is see-through; inside, the backdrop is solid.
    EXPECT_EQ(at(1, 1).alpha(), 0);
    EXPECT_EQ(at(428, 898).alpha(), 0);
    EXPECT_GT(at(215, 60).alpha(), 230);
    const double backdrop = lightness(picture, region(100, 40, 230, 80));
    EXPECT_EQ(backdrop > 128, !c.dark) << backdrop;

    // The breathing circle is blue-tinted, the title band holds ink of the other lightness.
    const QColor circle = at(215, 330);
    EXPECT_GT(circle.blue(), circle.red() + 10);
    const QRect title = region(60, 380, 310, 40);
    int ink = 0;
    for (int y = title.top(); y <= title.bottom(); ++y) {
      for (int x = title.left(); x <= title.right(); ++x) {
        const int l = picture.pixelColor(x, y).lightness();
        if (c.dark ? l > 200 : l < 80) ++ink;
      }
    }
    EXPECT_GT(ink, 300 * scale * scale);
  }
}

TEST_F(ScreenshotTest, DevicePictureShowsThePhoneInItsBezelSizedToTheWindow) {
  struct Case {
    const char* name;
    QStringList environment;
    bool landscape;
    bool dark;
  };
  const Case cases[] = {
      {"portrait", {"VTL_DEMO=portrait"}, false, false},
      {"landscape", {"VTL_DEMO=landscape"}, true, false},
      {"dark", {"VTL_DEMO=portrait", "VTL_APPEARANCE=dark"}, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = picturePath("device.png");
    const ScreenshotRun run = screenshot(path, c.environment);
    ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
    const QImage picture(path);
    ASSERT_FALSE(picture.isNull());

    // The window is the phone's screen plus 18 points on each side, the title strip (38) and
    // the capsule (66); the screen keeps the video's shape to the rounding of a point.
    const int w = picture.width() - 36;
    const int h = picture.height() - 104;
    ASSERT_GT(w, 100);
    ASSERT_GT(h, 100);
    const double video = c.landscape ? 2556.0 / 1179 : 1179.0 / 2556;
    EXPECT_NEAR(double(w) / h, video, 2.0 / std::min(w, h));
    EXPECT_EQ(w > h, c.landscape);

    const int left = 18;
    const int top = 38;
    const int radius = qRound(std::min(w, h) * 0.145);
    // Inside the screen: the opaque picture, not the black of the bezel.
    const QColor middle = picture.pixelColor(left + w / 2, top + h / 2);
    EXPECT_EQ(middle.alpha(), 255);
    EXPECT_GT(middle.lightness(), 30);
    const QColor edge = picture.pixelColor(left + 2, top + h / 2);
    EXPECT_GT(edge.lightness(), 30);
    // The bezel: black on the screen's side, 5 points wide, around rounded corners.
    const QColor bezel = picture.pixelColor(left - 3, top + h / 2);
    EXPECT_EQ(bezel.alpha(), 255);
    EXPECT_LT(bezel.lightness(), 20);
    // Beside the phone, the window's backdrop: drawn, so that the chrome never floats over
    // the desktop where it composites; the window's own corners are rounded off.
    const QColor backdrop = picture.pixelColor(1, picture.height() / 2);
    EXPECT_GE(backdrop.alpha(), 230);
    EXPECT_EQ(backdrop.lightness() > 128, !c.dark) << backdrop.lightness();
    EXPECT_EQ(picture.pixelColor(0, 0).alpha(), 0);
    auto isBackdrop = [&](QColor pixel) { return std::abs(pixel.lightness() - backdrop.lightness()) < 12; };
    const QColor corner = picture.pixelColor(left + 2, top + 2);
    EXPECT_TRUE(corner.lightness() < 20 || isBackdrop(corner)) << "the screen's corner is rounded off";
    const int inset = qRound(radius * (1 - 1 / std::sqrt(2.0))) + 3;
    EXPECT_GT(picture.pixelColor(left + inset, top + inset).lightness(), 30) << "but no further than its radius";
    EXPECT_TRUE(isBackdrop(picture.pixelColor(left - 4, top - 4))) << "and so is the bezel's";

    // The capsule under the screen follows the appearance: most of its middle row is its fill,
    // the symbols' strokes are thin.
    std::vector<int> row;
    for (int x = picture.width() / 2 - 40; x <= picture.width() / 2 + 40; ++x) {
      const QColor pixel = picture.pixelColor(x, picture.height() - 33);
      EXPECT_GT(pixel.alpha(), 60) << x;
      row.push_back(pixel.lightness());
    }
    std::nth_element(row.begin(), row.begin() + row.size() / 2, row.end());
    EXPECT_EQ(row[row.size() / 2] > 128, !c.dark) << row[row.size() / 2];
  }
}

TEST_F(ScreenshotTest, SimulatedPictureWaitsForThePhonesLiveScreen) {
  const QString path = picturePath("simulated.png");
  const ScreenshotRun run = screenshot(path, {}, {QStringLiteral("--simulate")});
  ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
  const QImage picture(path);
  ASSERT_FALSE(picture.isNull());
  // The window at the phone's shape, and in it the phone's own home screen: the first app's
  // coloured icon where the phone draws it, not the overlay of a video still starting.
  const int w = picture.width() - 36;
  const int h = picture.height() - 104;
  ASSERT_GT(w, 100);
  EXPECT_NEAR(double(w) / h, 1179.0 / 2556, 2.0 / w);
  const CGSize points{393, 852};
  const CGRect icon = VirtualPhone::Layout::of(points).icon(0);
  const QPoint inside(18 + qRound((icon.origin.x + 4) / points.width * w), 38 + qRound((icon.origin.y + 4) / points.height * h));
  EXPECT_GT(picture.pixelColor(inside).hsvSaturation(), 100) << picture.pixelColor(inside).name().toStdString();
}

TEST_F(ScreenshotTest, UnwritablePathFailsWithAMessage) {
  const ScreenshotRun run = screenshot(picturePath("missing-folder/window.png"), {"VTL_DEMO=empty"});
  EXPECT_NE(run.exitCode, 0);
  EXPECT_TRUE(run.errors.contains(QStringLiteral("cannot write the screenshot"))) << run.errors.toStdString();
}

}  // namespace
}  // namespace vantel
