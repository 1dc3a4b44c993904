// Vantel's own GStreamer registry: a folder of links to the plugins it uses, and the
// environment that points GStreamer at it.

#include "ui/gstreamer_plugins.hpp"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gst/gst.h>

namespace vantel {
namespace {

const char* const gstreamerVariables[] = {"GST_PLUGIN_SYSTEM_PATH_1_0", "GST_PLUGIN_SYSTEM_PATH", "GST_PLUGIN_PATH_1_0",
                                          "GST_PLUGIN_PATH", "GST_REGISTRY_1_0", "GST_REGISTRY"};

class GStreamerPluginsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : gstreamerVariables) {
      saved_.append(qgetenv(name));
      qunsetenv(name);
    }
    QDir().mkpath(installed());
    for (const char* plugin : {"coreelements", "app", "x264", "libav", "goom", "opengl"}) install(plugin);
  }
  void TearDown() override {
    for (int i = 0; i < saved_.size(); ++i) {
      if (saved_[i].isNull()) {
        qunsetenv(gstreamerVariables[i]);
      } else {
        qputenv(gstreamerVariables[i], saved_[i]);
      }
    }
  }

  QString installed() const { return root_.filePath(QStringLiteral("plugins")); }
  QString cache() const { return root_.filePath(QStringLiteral("cache")); }
  QString links() const { return cache() + QStringLiteral("/gstreamer-plugins"); }
  void install(const char* plugin) {
    QFile file(installed() + QStringLiteral("/libgst%1.so").arg(QLatin1String(plugin)));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  }
  QStringList linked() const { return QDir(links()).entryList(QDir::System | QDir::Files, QDir::Name); }

  QTemporaryDir root_;
  QList<QByteArray> saved_;
};

TEST_F(GStreamerPluginsTest, LinksTheWantedInstalledPluginsAndPointsGStreamerThere) {
  ASSERT_TRUE(GStreamerPlugins::useOwnRegistry(cache(), installed()));
  EXPECT_EQ(linked(), (QStringList{"libgstapp.so", "libgstcoreelements.so", "libgstlibav.so", "libgstx264.so"}));
  for (const QString& link : linked()) {
    EXPECT_EQ(QFileInfo(links() + '/' + link).symLinkTarget(), installed() + '/' + link);
  }
  EXPECT_EQ(qgetenv("GST_PLUGIN_SYSTEM_PATH_1_0"), QFile::encodeName(links()));
  EXPECT_EQ(qgetenv("GST_REGISTRY_1_0"), QFile::encodeName(cache() + QStringLiteral("/gstreamer-registry.bin")));
}

// The next start after a plugin was removed, or added, or a stray file appeared.
TEST_F(GStreamerPluginsTest, FollowsWhatIsInstalledFromOneStartToTheNext) {
  ASSERT_TRUE(GStreamerPlugins::useOwnRegistry(cache(), installed()));
  ASSERT_TRUE(QFile::remove(installed() + QStringLiteral("/libgstx264.so")));
  install("videoparsersbad");
  ASSERT_TRUE(QFile::link(installed() + QStringLiteral("/libgstgoom.so"), links() + QStringLiteral("/libgstgoom.so")));
  // A new process: what this one set is not in its environment.
  for (const char* name : gstreamerVariables) qunsetenv(name);

  ASSERT_TRUE(GStreamerPlugins::useOwnRegistry(cache(), installed()));
  EXPECT_EQ(linked(), (QStringList{"libgstapp.so", "libgstcoreelements.so", "libgstlibav.so", "libgstvideoparsersbad.so"}));
}

TEST_F(GStreamerPluginsTest, LeavesGStreamerAloneWhenTheEnvironmentOrTheSystemSaysOtherwise) {
  struct Case {
    const char* name;
    const char* variable;
    bool removeCoreElements;
  };
  const Case cases[] = {
      {"the user's registry", "GST_REGISTRY_1_0", false},
      {"the user's plugin folder", "GST_PLUGIN_PATH_1_0", false},
      {"no core elements installed there", nullptr, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QDir(cache()).removeRecursively();
    install("coreelements");
    if (c.variable != nullptr) qputenv(c.variable, "/somewhere");
    if (c.removeCoreElements) {
      ASSERT_TRUE(QFile::remove(installed() + QStringLiteral("/libgstcoreelements.so")));
    }
    EXPECT_FALSE(GStreamerPlugins::useOwnRegistry(cache(), installed()));
    EXPECT_TRUE(qEnvironmentVariableIsEmpty("GST_PLUGIN_SYSTEM_PATH_1_0"));
    if (c.variable != nullptr) qunsetenv(c.variable);
  }
}

// What the first picture needs, loaded ahead on a thread of its own: once the thread is joined
// the plugin is in memory, and a name no plugin has is passed over. videorate is one Vantel
// never makes an element of, so nothing else in this process has loaded it.
TEST(GStreamerPreload, LoadsTheNamedPluginsAndPassesOverTheMissing) {
  ASSERT_TRUE(gst_init_check(nullptr, nullptr, nullptr));
  GstPlugin* plugin = gst_registry_find_plugin(gst_registry_get(), "videorate");
  if (plugin == nullptr) GTEST_SKIP() << "GStreamer's videorate plugin is not installed";
  const bool loadedBefore = gst_plugin_is_loaded(plugin);
  gst_object_unref(plugin);
  ASSERT_FALSE(loadedBefore);
  { const std::jthread loading = GStreamerPlugins::preload({QStringLiteral("no-such-plugin"), QStringLiteral("videorate")}); }
  plugin = gst_registry_find_plugin(gst_registry_get(), "videorate");
  ASSERT_NE(plugin, nullptr);
  EXPECT_TRUE(gst_plugin_is_loaded(plugin));
  gst_object_unref(plugin);
}

}  // namespace
}  // namespace vantel
