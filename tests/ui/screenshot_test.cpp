// `vantel --screenshot` end to end: the real executable, headless, writing its picture.

#include <gtest/gtest.h>

#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

namespace vantel {
namespace {

struct ScreenshotRun {
  int exitCode = -1;
  QString errors;
};

class ScreenshotTest : public ::testing::Test {
 protected:
  ScreenshotRun screenshot(const QString& path, const QStringList& environment) {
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
    vantel.start(QStringLiteral(VANTEL_EXECUTABLE), {QStringLiteral("--screenshot"), path});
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

TEST_F(ScreenshotTest, UnwritablePathFailsWithAMessage) {
  const ScreenshotRun run = screenshot(picturePath("missing-folder/window.png"), {"VTL_DEMO=empty"});
  EXPECT_NE(run.exitCode, 0);
  EXPECT_TRUE(run.errors.contains(QStringLiteral("cannot write the screenshot"))) << run.errors.toStdString();
}

}  // namespace
}  // namespace vantel
